#pragma once

// Ref<T>: a field that refers to a scene object (T = Object) or to a component on one. It reads
// as null once its object has been destroyed, so a script never touches a dead object.

#include <memory>
#include <type_traits>

namespace tarn {

class Object;
class Component;

// Defined in Object.cpp: whether the object has not been destroyed.
bool isAlive(const Object& object);
template <class T>
T* findComponentOn(Object& object);

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { *this = target; }  // NOLINT: a Ref reads like the pointer it guards

    Ref& operator=(T* target);
    Ref& operator=(std::nullptr_t) {
        object_.reset();
        target_ = nullptr;
        return *this;
    }

    T* get() const {
        const auto object = object_.lock();
        if (!object || !isAlive(*object)) {
            return nullptr;
        }
        return target_;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const { return get() == other.get(); }
    bool operator==(const T* other) const { return get() == other; }

    // The object the reference is held by (the component's object for component refs).
    Object* object() const;

    // Points the reference at `object` (or at its component T); false when it has none.
    bool setObject(Object* object);

  private:
    std::weak_ptr<Object> object_;
    T* target_ = nullptr;
};

}  // namespace tarn

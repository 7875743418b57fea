#pragma once

// Object: one node of the scene tree. It has a name, a tag, an active flag, a transform local to
// its parent, ordered children and components. The tree owns its objects: destroying one ends
// its subtree, its components and the routines they started.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Math.h"
#include "platform/scene/Ref.h"

namespace tarn {

class Engine;
class Component;

class Object : public std::enable_shared_from_this<Object> {
  public:
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Engine& engine() const { return *engine_; }
    std::int32_t instanceId() const { return id_; }

    const std::string& name() const { return name_; }
    void setName(std::string name);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag);

    // Show and hide. An object is active in the hierarchy when it and all its parents are active.
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    // Whether the renderer draws this object (it keeps running when off).
    bool rendererEnabled() const { return rendererEnabled_; }
    void setRendererEnabled(bool enabled) { rendererEnabled_ = enabled; }

    // Destroyed objects leave every lookup at once and are freed at the end of the frame.
    bool isDestroyed() const { return destroyed_; }
    // Templates are originals for cloning: never found, never started, never stepped.
    bool isTemplate() const { return template_; }
    // Kept across scene loads (only root objects can be).
    bool keptAcrossLoads() const { return kept_; }

    // Transform, local to the parent.
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 position) {
        localPosition_ = position;
        touch();
    }
    Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat rotation) {
        localRotation_ = rotation.normalized();
        touch();
    }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 scale) {
        localScale_ = scale;
        touch();
    }

    // Transform in world space.
    Vec3 position() const;
    void setPosition(Vec3 position);
    Quat rotation() const;
    void setRotation(Quat rotation);
    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 right() const { return rotation() * Vec3::right(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    Vec3 lossyScale() const;
    // Turns the object so that its forward points at `target`.
    void lookAt(Vec3 target, Vec3 worldUp = Vec3::up());
    // Rotates about the object's own axes by Euler angles in degrees.
    void rotate(Vec3 eulerDegrees);
    void translate(Vec3 worldDelta) { setPosition(position() + worldDelta); }
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;

    // Hierarchy.
    Object* parent() const { return parent_; }
    // Moves the object under `parent` (null: a root of its scene), keeping its world pose.
    void setParent(Object* parent, bool keepWorldPose = true);
    std::size_t childCount() const { return children_.size(); }
    Object* child(std::size_t index) const;
    // A direct child by name, or a path of names "a/b/c" below this object.
    Object* findChild(std::string_view nameOrPath) const;
    const std::vector<std::shared_ptr<Object>>& children() const { return children_; }
    // "/Root/Child/..." from the scene root (templates: "@Template/Child/...").
    std::string path() const;

    // Change stamps: every change to an object's pose, scale, activity, parent or life takes a
    // new stamp from one process-wide clock, so that a system mirroring the scene (physics) can
    // skip what has not changed since it last looked, without recomputing world transforms.
    static std::uint64_t changeClock() { return changeClock_; }
    // Whether this object or one of its parents changed after `stamp`.
    bool changedSince(std::uint64_t stamp) const {
        for (const Object* o = this; o != nullptr; o = o->parent_) {
            if (o->changedAt_ > stamp) {
                return true;
            }
        }
        return false;
    }
    void touch() { changedAt_ = ++changeClock_; }

    // Components.
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        attach(std::move(component));
        return added;
    }
    Component& attach(std::unique_ptr<Component> component);
    template <class T>
    T* getComponent() const {
        for (const auto& component : components_) {
            if (auto* typed = dynamic_cast<T*>(component.get())) {
                return typed;
            }
        }
        return nullptr;
    }
    template <class T>
    T* getComponentInChildren() const {
        if (auto* own = getComponent<T>()) {
            return own;
        }
        for (const auto& child : children_) {
            if (auto* found = child->getComponentInChildren<T>()) {
                return found;
            }
        }
        return nullptr;
    }
    Component* getComponent(std::string_view className) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    friend class Engine;
    struct PassKey {};

  public:
    Object(Engine& engine, std::int32_t id, std::string name, PassKey);

  private:
    Engine* engine_;
    std::int32_t id_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool active_ = true;
    bool rendererEnabled_ = true;
    bool destroyed_ = false;
    bool template_ = false;
    bool kept_ = false;
    std::uint32_t sceneGeneration_ = 0;
    inline static std::uint64_t changeClock_ = 0;
    std::uint64_t changedAt_ = ++changeClock_;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::one();
    Object* parent_ = nullptr;
    std::vector<std::shared_ptr<Object>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* findComponentOn(Object& object) {
    return object.getComponent<T>();
}

template <class T>
Ref<T>& Ref<T>::operator=(T* target) {
    if (target == nullptr) {
        return *this = nullptr;
    }
    if constexpr (std::is_same_v<T, Object>) {
        object_ = target->weak_from_this();
    } else {
        object_ = target->object().weak_from_this();
    }
    target_ = target;
    return *this;
}

template <class T>
Object* Ref<T>::object() const {
    const auto object = object_.lock();
    return object && isAlive(*object) ? object.get() : nullptr;
}

template <class T>
bool Ref<T>::setObject(Object* object) {
    if (object == nullptr) {
        *this = nullptr;
        return true;
    }
    if constexpr (std::is_same_v<T, Object>) {
        *this = object;
        return true;
    } else {
        T* component = findComponentOn<T>(*object);
        *this = component;
        return component != nullptr;
    }
}

}  // namespace tarn

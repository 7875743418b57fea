#pragma once

// Field binding: a component (or any class the driver may read) lists its fields by the names
// scene data uses, and one visitor fills them from scene data, copies them into a clone, or shows
// them to the driver. Only bound fields are data; everything else is run-time state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Math.h"
#include "platform/scene/Ref.h"

namespace tarn {

// A type-erased slot over one Ref<T> field.
class RefSlot {
  public:
    virtual ~RefSlot() = default;
    virtual Object* get() const = 0;
    virtual bool set(Object* object) = 0;  // false when the object lacks the component
};

// A type-erased slot over one std::vector<Ref<T>> field.
class RefListSlot {
  public:
    virtual ~RefListSlot() = default;
    virtual std::size_t size() const = 0;
    virtual void resize(std::size_t size) = 0;
    virtual Object* get(std::size_t index) const = 0;
    virtual bool set(std::size_t index, Object* object) = 0;
};

// A scene-data binding of a button to a control handler: CLASS.OPERATION on the given object
// (or, when none is given, on the live component of that class), with an optional argument.
struct ControlBinding {
    Ref<Object> target;
    std::string className;
    std::string operation;
    std::string argument;
};

class FieldVisitor {
  public:
    virtual ~FieldVisitor() = default;

    virtual void visit(std::string_view name, std::int32_t& value) = 0;
    virtual void visit(std::string_view name, float& value) = 0;
    virtual void visit(std::string_view name, double& value) = 0;
    virtual void visit(std::string_view name, bool& value) = 0;
    virtual void visit(std::string_view name, std::string& value) = 0;
    virtual void visit(std::string_view name, Vec2& value) = 0;
    virtual void visit(std::string_view name, Vec3& value) = 0;
    virtual void visit(std::string_view name, std::vector<std::string>& value) = 0;
    virtual void visit(std::string_view name, std::optional<std::vector<std::string>>& value) = 0;
    virtual void visit(std::string_view name, std::vector<ControlBinding>& value) = 0;
    virtual void visitRef(std::string_view name, RefSlot& slot) = 0;
    virtual void visitRefList(std::string_view name, RefListSlot& slots) = 0;

    template <class V>
    void operator()(std::string_view name, V& value) {
        visit(name, value);
    }

    template <class T>
    void operator()(std::string_view name, Ref<T>& ref) {
        Slot<T> slot(ref);
        visitRef(name, slot);
    }

    template <class T>
    void operator()(std::string_view name, std::vector<Ref<T>>& refs) {
        ListSlot<T> slots(refs);
        visitRefList(name, slots);
    }

  private:
    template <class T>
    class Slot final : public RefSlot {
      public:
        explicit Slot(Ref<T>& ref) : ref_(&ref) {}
        Object* get() const override { return ref_->object(); }
        bool set(Object* object) override { return ref_->setObject(object); }

      private:
        Ref<T>* ref_;
    };

    template <class T>
    class ListSlot final : public RefListSlot {
      public:
        explicit ListSlot(std::vector<Ref<T>>& refs) : refs_(&refs) {}
        std::size_t size() const override { return refs_->size(); }
        void resize(std::size_t size) override { refs_->resize(size); }
        Object* get(std::size_t index) const override { return (*refs_)[index].object(); }
        bool set(std::size_t index, Object* object) override {
            return (*refs_)[index].setObject(object);
        }

      private:
        std::vector<Ref<T>>* refs_;
    };
};

// A class whose fields can be visited by name.
class Reflected {
  public:
    virtual ~Reflected() = default;
    virtual void fields(FieldVisitor& visitor) = 0;
};

}  // namespace tarn

#pragma once

// The component classes an engine can build from scene data, by the names scene data uses, with
// their control handlers; and the process-wide values that classes declare, readable by name.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/scene/Component.h"

namespace tarn {

class ComponentRegistry {
  public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    using Operation = std::function<void(Component&, const std::string& argument)>;

    struct ClassInfo {
        std::string name;
        Factory factory;
        std::map<std::string, Operation, std::less<>> operations;
    };

    template <class T>
    class Entry {
      public:
        explicit Entry(ClassInfo& info) : info_(&info) {}
        // A control handler without an argument.
        Entry& operation(const std::string& name, void (T::*handler)()) {
            info_->operations[name] = [handler](Component& c, const std::string&) {
                (static_cast<T&>(c).*handler)();
            };
            return *this;
        }
        // A control handler that takes the text argument of its binding.
        Entry& operation(const std::string& name, void (T::*handler)(std::string)) {
            info_->operations[name] = [handler](Component& c, const std::string& argument) {
                (static_cast<T&>(c).*handler)(argument);
            };
            return *this;
        }

      private:
        ClassInfo* info_;
    };

    template <class T>
    Entry<T> add(const std::string& name) {
        ClassInfo& info = classes_[name];
        info.name = name;
        info.factory = [] {
            auto made = std::make_unique<T>();
            // A class that does not declare a hook (nor any base between it and Component) has
            // the empty one: the engine need not call it every frame and step.
            made->hasFrameHook_ = !std::is_same_v<decltype(&T::frame), void (Component::*)()>;
            made->hasPhysicsStepHook_ =
                !std::is_same_v<decltype(&T::physicsStep), void (Component::*)()>;
            return std::unique_ptr<Component>(std::move(made));
        };
        names_[std::type_index(typeid(T))] = name;
        return Entry<T>(info);
    }

    const ClassInfo* find(std::string_view name) const;
    // A new component of the named class, or null for an unknown class.
    std::unique_ptr<Component> create(std::string_view name) const;
    // The registered name of a component's class ("" if it never registered).
    const std::string& nameOf(const Component& component) const;
    // Runs a control handler; false when the class has no such handler.
    bool invoke(Component& component, std::string_view operation,
                const std::string& argument = {}) const;
    std::vector<std::string> classNames() const;

  private:
    std::map<std::string, ClassInfo, std::less<>> classes_;
    std::unordered_map<std::type_index, std::string> names_;
};

// Process-wide values that classes declare (static fields), by "Class.field".
class StaticRegistry {
  public:
    using Slot = std::variant<std::int32_t*, float*, bool*, std::string*>;

    void add(const std::string& name, Slot slot) { slots_[name] = slot; }
    std::optional<Slot> find(std::string_view name) const;
    std::vector<std::string> names() const;

  private:
    std::map<std::string, Slot, std::less<>> slots_;
};

}  // namespace tarn

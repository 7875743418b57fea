/*
 * Looks up component classes by name to build them, name them and run their control handlers, and
 * finds process-wide values by name. Lookups that miss answer with null, an empty name, false or
 * nullopt.
 */
#include "platform/scene/Registry.h"

namespace tarn {

// The pointer leads into the map's own node, so adding further classes leaves it valid.
const ComponentRegistry::ClassInfo* ComponentRegistry::find(std::string_view name) const {
    const auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

std::unique_ptr<Component> ComponentRegistry::create(std::string_view name) const {
    const ClassInfo* info = find(name);
    return info ? info->factory() : nullptr;
}

// Matches the exact dynamic type, so a subclass that never registered gets "", not its base's
// name.
const std::string& ComponentRegistry::nameOf(const Component& component) const {
    static const std::string kNone;
    const auto it = names_.find(std::type_index(typeid(component)));
    return it == names_.end() ? kNone : it->second;
}

// Handlers cast the component to their registered class unchecked, so className() must lead to
// that class's entry.
bool ComponentRegistry::invoke(Component& component, std::string_view operation,
                               const std::string& argument) const {
    const ClassInfo* info = find(component.className());
    if (!info) {
        return false;
    }
    const auto it = info->operations.find(operation);
    if (it == info->operations.end()) {
        return false;
    }
    it->second(component, argument);
    return true;
}

std::vector<std::string> ComponentRegistry::classNames() const {
    std::vector<std::string> names;
    for (const auto& [name, info] : classes_) {
        names.push_back(name);
    }
    return names;
}

// The slot is copied, but its pointer still reaches the live value.
std::optional<StaticRegistry::Slot> StaticRegistry::find(std::string_view name) const {
    const auto it = slots_.find(name);
    if (it == slots_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> StaticRegistry::names() const {
    std::vector<std::string> names;
    for (const auto& [name, slot] : slots_) {
        names.push_back(name);
    }
    return names;
}

}  // namespace tarn

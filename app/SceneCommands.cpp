#include "app/SceneCommands.h"

#include <optional>
#include <string>

#include "app/Driver.h"
#include "platform/scene/FieldIO.h"

namespace tarn {

namespace {

using nlohmann::json;

// Scene loads allowed before this one switch first, as they would at the ends of the coming
// frames; more than this many in one command means something keeps starting loads.
constexpr int kMostSwitches = 16;

}  // namespace

void addSceneCommands(Driver& driver) {
    Engine& engine = driver.engine();

    driver.addCommand(
        "load", [&engine](std::string_view args, json& reply) -> std::optional<std::string> {
            const std::string name(nextWord(args));
            if (name.empty() || !nextWord(args).empty()) {
                return "usage: load SCENE";
            }
            // The same path as a screen's load: read and checked now, switched as the end of a
            // frame switches an allowed load. Kept objects and the player data store stay.
            const auto load = engine.scenes().loadAsync(name);
            if (!load->error().empty()) {
                return "cannot load scene '" + name + "': " + load->error();
            }
            load->setAllowActivation(true);
            for (int i = 0; i < kMostSwitches && !load->isDone(); ++i) {
                engine.scenes().switchIfAllowed();
            }
            if (!load->isDone()) {
                return "scene '" + name + "' did not switch: other loads keep starting";
            }
            reply["scene"] = engine.scenes().activeName();
            return std::nullopt;
        });

    driver.addCommand(
        "field",
        [&driver, &engine](std::string_view args, json& reply) -> std::optional<std::string> {
            const std::string usage = "usage: field REF CLASS.FIELD [JSON]";
            const std::string ref(nextWord(args));
            const std::string member(nextWord(args));
            const auto dot = member.find('.');
            if (ref.empty() || dot == std::string::npos || dot == 0 || dot + 1 == member.size()) {
                return usage;
            }
            const std::string className = member.substr(0, dot);
            const std::string fieldName = member.substr(dot + 1);
            std::string error;
            Object* object = driver.resolve(ref, error);
            if (object == nullptr) {
                return error;
            }
            Component* component = object->getComponent(className);
            if (component == nullptr) {
                return "'" + object->name() + "' has no component of class '" + className + "'";
            }
            json value;
            if (!fieldToJson(*component, fieldName, value)) {
                return "class '" + className + "' has no field '" + fieldName + "'";
            }
            if (!args.empty()) {
                json wanted;
                try {
                    wanted = json::parse(args);
                } catch (const std::exception&) {
                    return usage;
                }
                // Object references are written as paths, as in scene data.
                const RefResolver byPath = [&engine](const std::string& path, bool& ok) {
                    Object* found = engine.findPath(path);
                    ok = found != nullptr;
                    return found;
                };
                if (!setField(*component, fieldName, wanted, byPath, error)) {
                    // A reference to an object without the needed component clears the field
                    // on its way to failing: put back what was there.
                    std::string ignored;
                    setField(*component, fieldName, value, byPath, ignored);
                    return className + "." + error;
                }
                fieldToJson(*component, fieldName, value);
            }
            reply["value"] = value;
            return std::nullopt;
        });
}

}  // namespace tarn

/*
 * Reads scene files, checks them and replaces the running scene with their contents. read() merges
 * a file with its included parts and checks shapes, class names and fields before the old scene is
 * touched, so a faulty file leaves that scene in place. loadNow() activates straight away, while
 * loadAsync() queues the load until switchIfAllowed() finds it allowed. activate() then removes
 * the old objects, builds the new trees, fills component fields in a second pass and finally
 * announces the objects. The merged JSON must outlive that build, because the list of waiting
 * components points into it.
 */
#include "platform/scene/Scene.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/base/JsonText.h"
#include "platform/scene/Engine.h"
#include "platform/scene/FieldIO.h"

namespace tarn {
namespace {

using json = nlohmann::json;

// A component that is attached but whose fields are still unread. Reading waits until all objects
// exist, because a field may refer to an object built later.
struct Pending {
    Component* component;
    const json* data;
    std::string jsonPath;
};

// Whole numbers pass as well, so [1, 2, 3] is accepted, while [1, 2] and [1, 2, "3"] are not.
// toVec3() relies on this check having been made.
bool isVector3(const json& v) {
    return v.is_array() && v.size() == 3 && v[0].is_number() && v[1].is_number() &&
           v[2].is_number();
}

Vec3 toVec3(const json& v) {
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

// Checks the shape of one object entry and collects the paths it defines.
void checkObject(const json& o, const std::string& where, const std::string& path,
                 const ComponentRegistry& registry, std::set<std::string>& paths,
                 std::vector<const json*>& componentEntries,
                 std::vector<std::string>& componentPaths, std::vector<std::string>& errors) {
    // Without an object or a name there is no path to build on, so checking of this subtree stops
    // here. Later faults are only noted, so that one load reports as many as possible.
    if (!o.is_object()) {
        errors.push_back(where + ": expected an object");
        return;
    }
    if (!o.contains("name") || !o["name"].is_string() || o["name"].get<std::string>().empty()) {
        errors.push_back(where + "/name: expected a non-empty string");
        return;
    }
    // The prefix is "/" or "@" at a root and the parent's path plus "/" below it, so Gate under
    // City becomes "/City/Gate" and Icon under template Card becomes "@Card/Icon". Siblings with
    // the same name share one entry and are no error.
    const std::string own = path + o["name"].get<std::string>();
    paths.insert(own);
    static const std::set<std::string> known = {"name",       "tag",      "active",   "keep",
                                                "renderer",   "position", "rotation", "scale",
                                                "components", "children"};
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key())) {
            errors.push_back(where + "/" + it.key() + ": unknown key");
        }
    }
    for (const char* key : {"tag"}) {
        if (o.contains(key) && !o[key].is_string()) {
            errors.push_back(where + "/" + key + ": expected a string");
        }
    }
    for (const char* key : {"active", "keep", "renderer"}) {
        if (o.contains(key) && !o[key].is_boolean()) {
            errors.push_back(where + "/" + key + ": expected true or false");
        }
    }
    for (const char* key : {"position", "rotation", "scale"}) {
        if (o.contains(key) && !isVector3(o[key])) {
            errors.push_back(where + "/" + key + ": expected [x, y, z]");
        }
    }
    if (o.contains("components")) {
        const json& list = o["components"];
        if (!list.is_array()) {
            errors.push_back(where + "/components: expected an array");
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string at = where + "/components/" + std::to_string(i);
                const json& c = list[i];
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
                    errors.push_back(at + "/type: expected a component class name");
                } else if (!registry.find(c["type"].get<std::string>())) {
                    errors.push_back(at + "/type: unknown component class '" +
                                     c["type"].get<std::string>() + "'");
                } else {
                    // Only entries with a registered class get this far, which lets read() create
                    // a probe from each without testing for null. The two lists grow together, so
                    // one index serves both.
                    componentEntries.push_back(&c);
                    componentPaths.push_back(at);
                }
            }
        }
    }
    if (o.contains("children")) {
        const json& list = o["children"];
        if (!list.is_array()) {
            errors.push_back(where + "/children: expected an array");
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                checkObject(list[i], where + "/children/" + std::to_string(i), own + "/", registry,
                            paths, componentEntries, componentPaths, errors);
            }
        }
    }
}

// Expects data that read() has accepted, and so tests for missing keys but not for wrong types.
// The parent is made first, then its components in listed order, then its children by recursion.
Object& buildObject(Engine& engine, const json& o, Object* parent, bool asTemplate,
                    const std::string& where, std::vector<Pending>& pending) {
    Object& object = engine.createObjectAs(o["name"].get<std::string>(), parent, asTemplate);
    if (o.contains("tag")) {
        object.setTag(o["tag"].get<std::string>());
    }
    object.setActive(o.value("active", true));
    object.setRendererEnabled(o.value("renderer", true));
    if (o.contains("position")) {
        object.setLocalPosition(toVec3(o["position"]));
    }
    if (o.contains("rotation")) {
        object.setLocalRotation(Quat::euler(toVec3(o["rotation"])));
    }
    if (o.contains("scale")) {
        object.setLocalScale(toVec3(o["scale"]));
    }
    if (o.contains("components")) {
        const json& list = o["components"];
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto component = engine.registry().create(list[i]["type"].get<std::string>());
            // The component's fields still hold their defaults here; its entry in `pending` lets
            // activate() fill them once the whole scene is built.
            Component& added = object.attach(std::move(component));
            pending.push_back({&added, &list[i], where + "/components/" + std::to_string(i)});
        }
    }
    if (o.contains("children")) {
        const json& list = o["children"];
        for (std::size_t i = 0; i < list.size(); ++i) {
            buildObject(engine, list[i], &object, asTemplate,
                        where + "/children/" + std::to_string(i), pending);
        }
    }
    // A "keep" on a child or a template passes the check but has no effect here.
    if (!parent && !asTemplate && o.value("keep", false)) {
        engine.keepAcrossLoads(object);
    }
    return object;
}

}  // namespace

Scenes::Scenes(Engine& engine) : engine_(engine) {}
Scenes::~Scenes() = default;

// A handle comes back either way. If reading failed, it carries the error and is not queued, so no
// switch will follow from it; otherwise progress stays at 0.9 until activate() sets it to 1.
std::shared_ptr<SceneLoad> Scenes::loadAsync(const std::string& name) {
    auto load = std::make_shared<SceneLoad>();
    load->sceneName_ = name;
    if (read(*load)) {
        load->progress_ = 0.9f;
        pending_.push_back(load);
    }
    return load;
}

// The file is read before anything is destroyed, so false means that the current scene is still
// running.
bool Scenes::loadNow(const std::string& name) {
    SceneLoad load;
    load.sceneName_ = name;
    if (!read(load)) {
        return false;
    }
    activate(load);
    return true;
}

// Reads one scene file and, first, the parts it includes ("include": ["parts/RaidCity", ...],
// names under assets/scenes/ without ".json"): their objects and templates come before the
// file's own, in the order listed. `origins` receives, per merged root, where it came from, so
// that errors name the file that holds the fault.
bool Scenes::readMerged(const std::string& name, json& merged,
                        std::map<std::string, std::vector<std::string>>& origins,
                        std::vector<std::string>& stack, std::vector<std::string>& errors) {
    const auto file = engine_.resources().scenePath(name);
    const std::string fileName = file.string();
    // The stack holds the names whose includes are being read, so a name found there would recurse
    // for ever. A part reached twice by separate routes is not on the stack the second time and is
    // merged twice.
    if (std::find(stack.begin(), stack.end(), name) != stack.end()) {
        errors.push_back(fileName + ": includes itself");
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        errors.push_back(fileName + ": cannot open the scene file");
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    std::optional<json> parsed = parseJsonText(text.str(), problem);
    if (!parsed) {
        errors.push_back(fileName + ": not valid JSON: " + problem);
        return false;
    }
    json data = std::move(*parsed);
    if (!data.is_object()) {
        errors.push_back(fileName + ": expected an object with \"objects\" and \"templates\"");
        return false;
    }
    // Faults that still allow reading to go on clear this flag instead of returning, so that their
    // messages are gathered together.
    bool ok = true;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.key() != "objects" && it.key() != "templates" && it.key() != "include") {
            errors.push_back(fileName + ": /" + it.key() + ": unknown key");
            ok = false;
        }
    }
    if (data.contains("include")) {
        const json& parts = data["include"];
        if (!parts.is_array()) {
            errors.push_back(fileName + ": /include: expected an array of part names");
            return false;
        }
        stack.push_back(name);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const json& part = parts[i];
            // Parts are named inside the scenes folder; a name never leaves it.
            if (!part.is_string() || part.get<std::string>().empty() ||
                part.get<std::string>().find("..") != std::string::npos ||
                part.get<std::string>().front() == '/') {
                errors.push_back(fileName + ": /include/" + std::to_string(i) +
                                 ": expected a part name inside the scenes folder");
                ok = false;
                continue;
            }
            // The call stands before `&& ok` so that an earlier fault does not skip the remaining
            // parts and their messages.
            ok = readMerged(part.get<std::string>(), merged, origins, stack, errors) && ok;
        }
        stack.pop_back();
    }
    for (const char* section : {"objects", "templates"}) {
        if (!data.contains(section)) {
            continue;
        }
        json& list = data[section];
        if (!list.is_array()) {
            errors.push_back(fileName + ": /" + section + ": expected an array");
            ok = false;
            continue;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            // This list stays in step with the merged one. If a part brings two objects, the
            // file's own first object has merged index 2, yet its origin still says /objects/0 of
            // its own file.
            origins[section].push_back(fileName + ": /" + section + "/" + std::to_string(i));
            merged[section].push_back(std::move(list[i]));
        }
    }
    return ok;
}

bool Scenes::read(SceneLoad& load) {
    const std::string fileName = engine_.resources().scenePath(load.sceneName_).string();
    // Stores the reason in the load, logs it and returns false, so a caller can leave with one
    // statement.
    auto fail = [&](const std::string& reason) {
        load.error_ = reason;
        engine_.log().error("scene load failed: " + load.error_);
        return false;
    };
    auto data = std::make_shared<json>(json::object());
    (*data)["objects"] = json::array();
    (*data)["templates"] = json::array();
    std::map<std::string, std::vector<std::string>> origins;
    std::vector<std::string> stack;
    std::vector<std::string> errors;
    // Object checks wait until the merge succeeds, because a failed merge may lack parts that
    // references name.
    if (!readMerged(load.sceneName_, *data, origins, stack, errors)) {
        std::string all = errors.empty() ? fileName + ": cannot be read" : errors.front();
        for (std::size_t i = 1; i < errors.size(); ++i) {
            all += "; " + errors[i];
        }
        return fail(all);
    }
    // All paths are collected before any field is checked, so a reference may point forwards, or
    // from an object to a template.
    std::set<std::string> paths;
    std::vector<const json*> entries;
    std::vector<std::string> entryPaths;
    for (const char* section : {"objects", "templates"}) {
        const json& list = (*data)[section];
        const std::string prefix = std::string(section) == "templates" ? "@" : "/";
        for (std::size_t i = 0; i < list.size(); ++i) {
            checkObject(list[i], origins[section][i], prefix, engine_.registry(), paths, entries,
                        entryPaths, errors);
        }
    }
    // Fields are checked on a throwaway instance; references must name an object of this file
    // or one kept across loads.
    const RefResolver check = [&](const std::string& path, bool& ok) -> Object* {
        // Nothing is built yet, so the check can only say whether the path is known; it hands back
        // null for good and bad paths alike.
        ok = paths.contains(path) || engine_.findPath(path) != nullptr;
        return nullptr;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto probe = engine_.registry().create((*entries[i])["type"].get<std::string>());
        readFields(*probe, *entries[i], entryPaths[i], check, errors);
    }
    if (!errors.empty()) {
        std::string all = errors.front();
        for (std::size_t i = 1; i < errors.size(); ++i) {
            all += "; " + errors[i];
        }
        return fail(all);
    }
    // Set only after every check has passed, since activate() uses the data without testing it.
    // Moving the shared pointer leaves the JSON itself where it is.
    load.data_ = std::move(data);
    return true;
}

// A load held back whose handle nobody keeps any more (its routine ended with its scene) can
// never be allowed: it is dropped rather than left pending for ever.
void Scenes::dropOrphans() const {
    // A use count of 1 means that only the queue still holds the load. An allowed load stays even
    // then, as it needs nothing more from its caller.
    std::erase_if(pending_, [](const std::shared_ptr<SceneLoad>& load) {
        return !load->allowActivation_ && load.use_count() == 1;
    });
}

bool Scenes::loading() const {
    // Abandoned loads go first, or one of them would keep this true with no switch ever to come.
    dropOrphans();
    return !pending_.empty();
}

void Scenes::switchIfAllowed() {
    dropOrphans();
    // The oldest allowed load wins, and one that is held back does not block those behind it. At
    // most one switch happens per call; others that are allowed wait for the next.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->allowActivation_) {
            // The copy keeps the load alive after it leaves the queue. It leaves before activation
            // because code run by the new scene may queue another load, which could invalidate the
            // iterator.
            auto load = *it;
            pending_.erase(it);
            activate(*load);
            return;
        }
    }
}

void Scenes::activate(SceneLoad& load) {
    // The old objects go first so that paths in the new scene cannot resolve to them. From here on
    // there is no way back to the old scene.
    engine_.destroySceneObjects();
    ++generation_;
    activeName_ = load.sceneName_;
    engine_.notifySceneActivating(activeName_);
    const json& data = *load.data_;
    std::vector<Pending> pending;
    std::vector<Object*> roots;
    engine_.beginBuild();
    for (const char* section : {"templates", "objects"}) {
        if (!data.contains(section)) {
            continue;
        }
        const bool asTemplate = std::string(section) == "templates";
        const json& list = data[section];
        for (std::size_t i = 0; i < list.size(); ++i) {
            Object& root =
                buildObject(engine_, list[i], nullptr, asTemplate,
                            std::string("/") + section + "/" + std::to_string(i), pending);
            // Templates are left out because they are never started; only real roots are announced
            // below.
            if (!asTemplate) {
                roots.push_back(&root);
            }
        }
    }
    // References are looked up again, now for the real objects. A path that was found in the
    // engine during read() may be gone by now, and since the old scene no longer exists, such a
    // fault is logged and the load carries on.
    const RefResolver resolve = [&](const std::string& path, bool& ok) -> Object* {
        Object* found = engine_.findPath(path);
        ok = found != nullptr;
        return found;
    };
    std::vector<std::string> errors;
    for (const auto& p : pending) {
        readFields(*p.component, *p.data, p.jsonPath, resolve, errors);
    }
    for (const auto& e : errors) {
        engine_.log().error(engine_.resources().scenePath(load.sceneName_).string() + ": " + e);
    }
    engine_.endBuild();
    // Objects are announced only after all fields are filled and the build has ended, so the first
    // one can already use a reference to the last.
    for (Object* root : roots) {
        engine_.callCreated(*root);
    }
    engine_.notifySceneStarted();
    load.progress_ = 1;
    // Set last, so a routine waiting on this load resumes only when the new scene is complete and
    // announced.
    load.done_ = true;
}

}  // namespace tarn

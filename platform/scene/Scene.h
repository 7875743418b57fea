#pragma once

// Scenes are JSON files under assets/scenes/, one per scene: a tree of objects with their
// components and field values, and templates to clone. Loading reads and checks the file at once;
// the switch to the new scene waits until activation is allowed.
//
// File layout:
//   { "include":   [ "parts/RaidCity", ... ],
//     "objects":   [ OBJECT, ... ],
//     "templates": [ OBJECT, ... ] }
// "include" names part files under assets/scenes/ (without ".json"), in the same layout; their
// objects and templates come first, in the order listed, so that scenes share whole places.
//   OBJECT = { "name": "...", "tag": "...", "active": true, "keep": false, "renderer": true,
//              "position": [x, y, z], "rotation": [x, y, z] (Euler degrees), "scale": [x, y, z],
//              "components": [ { "type": "ClassName", "<field>": value, ... } ],
//              "children": [ OBJECT, ... ] }
// A field that refers to an object holds a path: "/Root/Child" (a scene object), "@Template" or
// "@Template/Child" (a template or an object inside it), or null.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarn {

class Engine;

// One asynchronous scene load.
class SceneLoad {
  public:
    const std::string& sceneName() const { return sceneName_; }
    // 0 until the scene's data is read and checked, then 0.9 while activation is held back,
    // 1 once the switch has happened.
    float progress() const { return progress_; }
    bool allowActivation() const { return allowActivation_; }
    void setAllowActivation(bool allow) { allowActivation_ = allow; }
    bool isDone() const { return done_; }
    // Set when the scene could not be read; the load then never completes.
    const std::string& error() const { return error_; }

  private:
    friend class Scenes;
    std::string sceneName_;
    std::shared_ptr<const nlohmann::json> data_;
    float progress_ = 0;
    bool allowActivation_ = true;
    bool done_ = false;
    std::string error_;
};

class Scenes {
  public:
    explicit Scenes(Engine& engine);
    ~Scenes();

    const std::string& activeName() const { return activeName_; }
    // Starts loading `name`, to replace the active scene once activation is allowed.
    std::shared_ptr<SceneLoad> loadAsync(const std::string& name);
    // Loads and switches at once (start-up and tests). False, with the reason logged, on error.
    bool loadNow(const std::string& name);
    bool loading() const;
    // Generation of the active scene; objects of older generations belong to unloaded scenes.
    std::uint32_t generation() const { return generation_; }

    // Called by the frame loop at its end: performs the first allowed switch.
    void switchIfAllowed();

  private:
    bool read(SceneLoad& load);
    bool readMerged(const std::string& name, nlohmann::json& merged,
                    std::map<std::string, std::vector<std::string>>& origins,
                    std::vector<std::string>& stack, std::vector<std::string>& errors);
    void activate(SceneLoad& load);
    void dropOrphans() const;

    Engine& engine_;
    std::string activeName_;
    std::uint32_t generation_ = 0;
    mutable std::vector<std::shared_ptr<SceneLoad>> pending_;
};

}  // namespace tarn

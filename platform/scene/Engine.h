#pragma once

// Engine: owns the scene tree, the frame loop, the step routines and every service. One frame:
//   1. time advances by the frame duration × the time scale; HTTP transfers are polled;
//   2. components that are due start;
//   3. fixed physics steps of 0.02 s of game time (each: physics-step hooks, then the systems
//      simulate and report contacts and trigger entries);
//   4. frame hooks, then the systems' frame update (navigation agents);
//   5. routines whose wait is over (next frame, game time, HTTP reply, scene load);
//   6. render (windowed runs only);
//   7. end-of-frame routines;
//   8. delayed and pending destroys: destroyed objects are freed;
//   9. the scene switch, when a load has been allowed.
// At a time scale of 0 neither game time nor physics steps advance.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/Http.h"
#include "platform/base/Log.h"
#include "platform/base/Preferences.h"
#include "platform/base/Random.h"
#include "platform/base/Resources.h"
#include "platform/base/SecretStore.h"
#include "platform/base/Settings.h"
#include "platform/scene/Audio.h"
#include "platform/scene/Component.h"
#include "platform/scene/Controls.h"
#include "platform/scene/Object.h"
#include "platform/scene/Registry.h"
#include "platform/scene/Routine.h"
#include "platform/scene/Scene.h"
#include "platform/scene/System.h"

namespace tarn {

struct EngineOptions {
    Settings settings = Settings::defaults();
    std::filesystem::path assetsDir = Resources::defaultAssetsDir();
    // Preferences file; empty: the user's default (under $XDG_CONFIG_HOME/tarn).
    std::filesystem::path preferencesFile;
    // Null: the desktop's Secret Service.
    std::unique_ptr<SecretStore> secrets;
    std::uint32_t randomSeed = 12345;
    bool headless = true;
};

// Name and tag indexes, looked up by string_view without making a string each time.
struct StringKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
        return std::hash<std::string_view>{}(key);
    }
};
using ObjectIndex =
    std::unordered_map<std::string, std::vector<Object*>, StringKeyHash, std::equal_to<>>;

// The frame loop's clock, as a journal records it at a raid's start and a replay sets it back:
// the game's rules read absolute game time, and the physics steps keep their phase to it.
struct EngineClock {
    std::uint64_t frame = 0;
    double time = 0;
    double unscaledTime = 0;
    double fixedTime = 0;
    double frameSeconds = 0;
    float timeScale = 1;
};

class Engine {
  public:
    static constexpr float kFixedStep = 0.02f;

    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Frame loop.
    void runFrame();
    void runFrames(int count);
    std::uint64_t frameCount() const { return frameCount_; }
    double time() const { return time_; }                  // game time
    double unscaledTime() const { return unscaledTime_; }  // frame time, whatever the time scale
    float deltaTime() const { return deltaTime_; }         // game time of this frame
    float unscaledDeltaTime() const { return static_cast<float>(frameSeconds_); }
    float fixedDeltaTime() const { return kFixedStep; }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
    // Frame duration: fixed in headless runs, measured by the front-end in windowed runs.
    void setFrameSeconds(double seconds) { frameSeconds_ = seconds; }
    bool headless() const { return headless_; }
    // Windowed runs draw at the render step; a replay seeking ahead runs without drawing.
    void setRendering(bool on) { rendering_ = on; }
    EngineClock clock() const;
    void setClock(const EngineClock& clock);

    // Observers of the frame loop and the controls (journals and replays).
    void addObserver(FrameObserver& observer);
    void removeObserver(FrameObserver& observer);
    bool observed() const { return !observers_.empty(); }
    // While a replay plays, the game's controls take its events only: the window and the driver
    // leave them alone.
    void setControlsLocked(bool locked) { controlsLocked_ = locked; }
    bool controlsLocked() const { return controlsLocked_; }
    // True while runFrame runs (a control event then lands at the render step).
    bool inFrame() const { return inFrame_; }
    // Input from outside reaches the controls between frames and at the render step; a call
    // of the game's own code into a control (a hook, a routine, a scene being built) is no input.
    bool inputOpen() const { return (!inFrame_ || inRenderStep_) && !activating_; }
    // Used by ControlScope: true at the outermost control entry point of outside input.
    bool enterControl() { return controlDepth_++ == 0 && inputOpen(); }
    void leaveControl() { --controlDepth_; }
    void reportControl(const ControlEvent& event);
    void notifySceneActivating(const std::string& scene);

    // Objects.
    Object& createObject(std::string name, Object* parent = nullptr);
    // Clones `original` with its subtree; references inside it are remapped to the clone, which
    // is named "<name>(Clone)". Components are created at once and start with the next frame.
    Object& instantiate(const Object& original, Vec3 position, Quat rotation,
                        Object* parent = nullptr);
    Object& instantiate(const Object& original, Object* parent = nullptr);
    // Destroys now (gone from lookups at once, freed at the end of the frame) or after a delay
    // of game time.
    void destroy(Object& object, double delaySeconds = 0);
    // The first active object with that tag / name, in creation order (scene data order,
    // depth first, then later creations).
    Object* findWithTag(std::string_view tag) const;
    // Every object with that tag in creation order: the active ones, or all that are alive.
    std::vector<Object*> findAllWithTag(std::string_view tag, bool includeInactive = false) const;
    Object* find(std::string_view name) const;
    // "/Root/Child/..." from a root of the active scene (or kept objects); "@Template/..." for
    // templates.
    Object* findPath(std::string_view path) const;
    Object* findTemplate(std::string_view name) const;
    void keepAcrossLoads(Object& object);
    // The first live component of a class (by registered name), in creation order.
    Component* findComponent(std::string_view className) const;
    template <class T>
    T* findComponent() const {
        for (Component* component : components_) {
            if (!component->dead_) {
                if (auto* typed = dynamic_cast<T*>(component)) {
                    return typed;
                }
            }
        }
        return nullptr;
    }
    const std::vector<std::shared_ptr<Object>>& roots() const { return roots_; }

    // Routines.
    Scheduler& scheduler() { return scheduler_; }

    // Scenes.
    Scenes& scenes() { return *scenes_; }

    // Services.
    ComponentRegistry& registry() { return registry_; }
    StaticRegistry& statics() { return statics_; }
    HttpClient& http() { return *http_; }
    Preferences& preferences();
    SecretStore& secrets();
    Log& log() { return log_; }
    Random& random() { return random_; }
    Settings& settings() { return settings_; }
    Resources& resources() { return resources_; }
    Audio& audio() { return audio_; }
    // The device's system language as a name ("ChineseSimplified", "English", ...); the
    // settings' language wins when set.
    std::string systemLanguage() const;

    void addSystem(std::unique_ptr<System> system);
    template <class T>
    T* system() const {
        for (const auto& s : systems_) {
            if (auto* typed = dynamic_cast<T*>(s.get())) {
                return typed;
            }
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<System>>& systems() const { return systems_; }

    // Something is under way that a driver may want to wait for.
    bool busy() const;

    // Used by Object, Component and Scenes.
    void componentAttached(Component& component);
    void callCreated(Object& root);
    void indexName(Object& object, const std::string& oldName);
    void indexTag(Object& object, const std::string& oldTag);
    void adoptRoot(std::shared_ptr<Object> object);
    std::shared_ptr<Object> releaseRoot(Object& object);
    std::shared_ptr<Object> makeObject(std::string name);
    Object& createObjectAs(std::string name, Object* parent, bool asTemplate);
    // While building (a scene or a clone), created hooks wait until the whole tree is filled.
    void beginBuild() { ++building_; }
    void endBuild() { --building_; }
    void destroySceneObjects();
    void notifySceneStarted();

  private:
    template <class F>
    void forEachObserver(const F& f);
    void startDue();
    void runPhysicsSteps();
    void runFrameHooks();
    void processDestroys();
    void markDestroyed(Object& object);
    void freeObject(Object& object);
    void unindex(Object& object);
    Object* firstActive(const ObjectIndex& index, std::string_view key) const;

    Settings settings_;
    bool headless_;
    Log log_;
    Random random_;
    Resources resources_;
    Audio audio_;
    ComponentRegistry registry_;
    StaticRegistry statics_;
    std::unique_ptr<HttpClient> http_;
    std::filesystem::path preferencesFile_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<SecretStore> secrets_;
    std::vector<std::unique_ptr<System>> systems_;

    std::uint64_t frameCount_ = 0;
    double time_ = 0;
    double unscaledTime_ = 0;
    double fixedTime_ = 0;
    float deltaTime_ = 0;
    double frameSeconds_;
    float timeScale_ = 1;

    std::int32_t nextId_ = 1;
    int building_ = 0;
    std::vector<std::shared_ptr<Object>> roots_;
    std::vector<std::shared_ptr<Object>> templates_;
    std::vector<Component*> components_;  // creation order
    std::vector<Component*> pendingStart_;
    ObjectIndex byName_;
    ObjectIndex byTag_;
    struct DelayedDestroy {
        double time;
        std::weak_ptr<Object> object;
    };
    std::vector<DelayedDestroy> delayedDestroys_;
    std::vector<DelayedDestroy> endingScratch_;
    std::vector<std::weak_ptr<Object>> toFree_;
    std::vector<std::shared_ptr<Object>> graveyardScratch_;

    Scheduler scheduler_;
    std::unique_ptr<Scenes> scenes_;

    std::vector<FrameObserver*> observers_;
    bool rendering_ = true;
    bool controlsLocked_ = false;
    bool inFrame_ = false;
    bool inRenderStep_ = false;
    bool activating_ = false;
    int controlDepth_ = 0;
    int observerDepth_ = 0;

    friend class Scenes;
};

}  // namespace tarn

#pragma once

// The navigation system: builds the navigation mesh when a scene has started, from colliders
// whose `navigation` is "walkable" (ground) or "obstacle" (cut out), and moves every NavAgent
// through one Detour crowd each frame, by the frame's game time.

#include <memory>
#include <string>
#include <vector>

#include "platform/navigation/NavigationMesh.h"
#include "platform/scene/System.h"

namespace tarn {

class Collider;
class Engine;

// The navigation module: NavAgent by name, and the Navigation system.
void installNavigation(Engine& engine);
class NavAgent;

class Navigation : public System {
  public:
    explicit Navigation(Engine& engine);
    ~Navigation() override;

    // The engine's navigation system (added on first use when the engine has none).
    static Navigation& of(Engine& engine);

    void setSettings(const NavMeshSettings& settings) { settings_ = settings; }
    // Builds the mesh again from the live marked colliders; agents are put back on it.
    bool rebuild();
    const std::string& lastError() const { return error_; }
    const NavigationMesh& mesh() const { return mesh_; }
    NavigationCrowd* crowd() { return crowd_.get(); }

    bool setDestination(NavAgent& agent, Vec3 target);
    void stop(NavAgent& agent);
    bool warp(NavAgent& agent, Vec3 position);

    void componentAdded(Component& component) override;
    void componentRemoved(Component& component) override;
    void frame(float deltaTime) override;
    void sceneStarted() override;

  private:
    void join(NavAgent& agent);
    void applyParams(NavAgent& agent);
    void place(NavAgent& agent);

    Engine& engine_;
    NavMeshSettings settings_;
    NavigationMesh mesh_;
    std::unique_ptr<NavigationCrowd> crowd_;
    std::vector<NavAgent*> agents_;
    std::vector<Collider*> marked_;  // every live collider; the mark is read at each build
    std::string error_;
};

}  // namespace tarn

#pragma once

// Navigation on Recast/Detour, with no knowledge of scene objects: a navigation mesh built from
// walkable triangles minus obstacle boxes, and a crowd of agents that drive over it. The engine's
// navigation system feeds it from colliders and moves objects with the agents.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/Geometry.h"
#include "platform/scene/Math.h"

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace tarn {

// A box nothing may cross.
using NavObstacle = OrientedBox;

// What the mesh is made from: walkable triangles in world space, and boxes nothing may cross.
struct NavGeometry {
    std::vector<Vec3> vertices;
    std::vector<int> indices;
    std::vector<NavObstacle> obstacles;

    void addTriangles(const TriangleMesh& mesh, Vec3 position = {}, Quat rotation = {},
                      Vec3 scale = Vec3::one());
    void addObstacle(const NavObstacle& obstacle) { obstacles.push_back(obstacle); }
    bool empty() const { return indices.empty(); }
};

// Build settings, in world units. The defaults suit a tank-sized agent on open ground.
struct NavMeshSettings {
    float cellSize = 0.25f;
    float cellHeight = 0.1f;
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45.0f;  // degrees
    float regionMinSize = 8.0f;   // cells per side of the smallest island kept
    float regionMergeSize = 20.0f;
    float edgeMaxLength = 12.0f;
    float edgeMaxError = 1.3f;
    float detailSampleDistance = 6.0f;  // in cells
    float detailSampleMaxError = 1.0f;  // in cell heights
};

class NavigationMesh {
  public:
    NavigationMesh();
    ~NavigationMesh();
    NavigationMesh(const NavigationMesh&) = delete;
    NavigationMesh& operator=(const NavigationMesh&) = delete;

    // Replaces any earlier mesh. On failure the mesh is empty and `error` says which stage failed.
    bool build(const NavGeometry& geometry, const NavMeshSettings& settings, std::string& error);
    void clear();
    bool ready() const { return navMesh_ != nullptr; }
    int polygonCount() const;
    const NavMeshSettings& settings() const { return settings_; }

    // The closest point on the mesh within `reach` (half extents of the search box).
    std::optional<Vec3> nearestPoint(Vec3 point, Vec3 reach = {2, 4, 2}) const;
    // Corner points of the shortest path, start and end included; empty when there is none.
    std::vector<Vec3> findPath(Vec3 from, Vec3 to) const;

    dtNavMesh* detourMesh() const { return navMesh_; }
    const dtQueryFilter& filter() const { return *filter_; }

  private:
    NavMeshSettings settings_;
    dtNavMesh* navMesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    std::unique_ptr<dtQueryFilter> filter_;
};

// Agent settings; the defaults are a person-sized agent: 0.5 units wide each side, 2 high,
// 3.5 units a second reached at 8 units a second squared, no stopping distance.
struct NavAgentParams {
    float radius = 0.5f;
    float height = 2.0f;
    float speed = 3.5f;
    float acceleration = 8.0f;
    float stoppingDistance = 0.0f;
};

using NavAgentId = int;
inline constexpr NavAgentId kNoAgent = -1;

class NavigationCrowd {
  public:
    static constexpr int kMaxAgents = 128;

    // The mesh must outlive the crowd.
    explicit NavigationCrowd(const NavigationMesh& mesh, int maxAgents = kMaxAgents);
    ~NavigationCrowd();
    NavigationCrowd(const NavigationCrowd&) = delete;
    NavigationCrowd& operator=(const NavigationCrowd&) = delete;

    // kNoAgent when the crowd is full or no mesh lies near `position`.
    NavAgentId addAgent(Vec3 position, const NavAgentParams& params);
    void removeAgent(NavAgentId id);
    int agentCount() const;

    // Plans a path to the mesh point nearest `destination` (re-routing any earlier one).
    bool setDestination(NavAgentId id, Vec3 destination);
    void stop(NavAgentId id);
    // Puts the agent at the mesh point nearest `position` without driving there.
    bool warp(NavAgentId id, Vec3 position);
    void setParams(NavAgentId id, const NavAgentParams& params);
    NavAgentParams params(NavAgentId id) const;

    void update(float dt);

    Vec3 position(NavAgentId id) const;
    Vec3 velocity(NavAgentId id) const;
    bool hasDestination(NavAgentId id) const;
    Vec3 destination(NavAgentId id) const;
    bool arrived(NavAgentId id) const;
    // Along the planned corners to the destination; 0 with no destination or once arrived.
    float remainingDistance(NavAgentId id) const;

  private:
    struct Agent {
        bool used = false;
        NavAgentParams params;
        bool hasDestination = false;
        bool arrived = false;
        Vec3 destination;
    };
    bool valid(NavAgentId id) const;

    const NavigationMesh& mesh_;
    dtCrowd* crowd_ = nullptr;
    std::vector<Agent> agents_;
};

}  // namespace tarn

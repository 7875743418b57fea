#pragma once

// NavAgent: drives its object over the scene's navigation mesh through the crowd of the
// navigation system. The object stands `baseOffset` above the mesh and turns towards where it
// goes; acceleration, turning and stopping keep their defaults unless scene data sets them.

#include "platform/navigation/NavigationMesh.h"
#include "platform/scene/Component.h"

namespace tarn {

class NavAgent : public Component {
  public:
    float baseOffset = 0.0f;
    float speed = 3.5f;
    float angularSpeed = 120.0f;  // degrees per second
    float acceleration = 8.0f;
    float stoppingDistance = 0.0f;
    float radius = 0.5f;
    float height = 2.0f;
    bool updateRotation = true;

    void fields(FieldVisitor& v) override;

    // Plans a route to the mesh point nearest `target`, replacing the current one. An agent
    // added before the mesh exists keeps the request until it is on the mesh.
    bool setDestination(Vec3 target);
    Vec3 destination() const;
    bool hasDestination() const;
    // Along the route; 0 without a destination and once arrived.
    float remainingDistance() const;
    bool arrived() const;
    // Stops where it is and forgets the destination.
    void stop();
    // Puts the agent (and its object) at the mesh point nearest `position`.
    bool warp(Vec3 position);
    Vec3 velocity() const;
    bool isOnNavMesh() const { return agent_ != kNoAgent; }

  private:
    friend class Navigation;
    NavAgentId agent_ = kNoAgent;
    bool wantsDestination_ = false;
    Vec3 requested_;
    Vec3 written_;  // the position last given to the object, to notice scripts moving it
    NavAgentParams applied_;
};

}  // namespace tarn

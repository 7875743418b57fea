/*
 * Exposes the tunable fields by name and turns the agent's public calls into work for the engine's
 * Navigation system. Commands go to Navigation, which also updates the request kept in this
 * component. Queries read the crowd's state while a crowd exists and `agent_` holds an id;
 * otherwise they fall back to the stored request, zero or false.
 */
#include "platform/navigation/NavAgent.h"

#include "platform/navigation/Navigation.h"

namespace tarn {

void NavAgent::fields(FieldVisitor& v) {
    v("baseOffset", baseOffset);
    v("speed", speed);
    v("angularSpeed", angularSpeed);
    v("acceleration", acceleration);
    v("stoppingDistance", stoppingDistance);
    v("radius", radius);
    v("height", height);
    v("updateRotation", updateRotation);
}

bool NavAgent::setDestination(Vec3 target) {
    return Navigation::of(engine()).setDestination(*this, target);
}

Vec3 NavAgent::destination() const {
    auto* crowd = Navigation::of(engine()).crowd();
    // The crowd's value is the target moved onto the mesh, whereas `requested_` is the raw point
    // last asked for, which is also returned after stop().
    return crowd && agent_ != kNoAgent && crowd->hasDestination(agent_) ? crowd->destination(agent_)
                                                                        : requested_;
}

bool NavAgent::hasDestination() const {
    auto* crowd = Navigation::of(engine()).crowd();
    return crowd && agent_ != kNoAgent ? crowd->hasDestination(agent_) : wantsDestination_;
}

float NavAgent::remainingDistance() const {
    auto* crowd = Navigation::of(engine()).crowd();
    return crowd && agent_ != kNoAgent ? crowd->remainingDistance(agent_) : 0.0f;
}

bool NavAgent::arrived() const {
    auto* crowd = Navigation::of(engine()).crowd();
    return crowd && agent_ != kNoAgent && crowd->arrived(agent_);
}

void NavAgent::stop() {
    Navigation::of(engine()).stop(*this);
}

bool NavAgent::warp(Vec3 position) {
    return Navigation::of(engine()).warp(*this, position);
}

Vec3 NavAgent::velocity() const {
    auto* crowd = Navigation::of(engine()).crowd();
    return crowd && agent_ != kNoAgent ? crowd->velocity(agent_) : Vec3{};
}

}  // namespace tarn

/*
 * Keeps agents and colliders registered as components come and go, builds the mesh and its crowd
 * from the colliders, and steers objects from crowd positions each frame. An agent's id is valid
 * for one crowd, so rebuild() clears the ids, replaces the crowd and lets join() hand out new
 * ones. What must survive that, the wanted destination and the settings, lives in the NavAgent
 * itself.
 */
#include "platform/navigation/Navigation.h"

#include <algorithm>
#include <cmath>

#include "platform/navigation/NavAgent.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"

namespace tarn {

namespace {

// Scripts moving an agent's object farther than this put the agent there.
constexpr float kMovedByScript = 1e-3f;

// Yaw in degrees measured from +z towards +x: (0, 0, 1) gives 0 and (1, 0, 0) gives 90.
float yawOf(Vec3 direction) {
    return std::atan2(direction.x, direction.z) * kRadToDeg;
}

}  // namespace

Navigation::Navigation(Engine& engine) : engine_(engine) {}

Navigation::~Navigation() = default;

void installNavigation(Engine& engine) {
    engine.registry().add<NavAgent>("NavAgent");
    Navigation::of(engine);
}

Navigation& Navigation::of(Engine& engine) {
    if (auto* navigation = engine.system<Navigation>()) {
        return *navigation;
    }
    auto made = std::make_unique<Navigation>(engine);
    // Taken before the move: the unique_ptr changes hands, but the object it points to stays where
    // it is.
    Navigation& ref = *made;
    engine.addSystem(std::move(made));
    return ref;
}

void Navigation::componentAdded(Component& component) {
    if (auto* agent = dynamic_cast<NavAgent*>(&component)) {
        agents_.push_back(agent);
        join(*agent);
    } else if (auto* collider = dynamic_cast<Collider*>(&component)) {
        // Kept whatever its mark: code may set `navigation` after adding the collider.
        marked_.push_back(collider);
    }
}

void Navigation::componentRemoved(Component& component) {
    if (auto* agent = dynamic_cast<NavAgent*>(&component)) {
        // The crowd slot is released while the id is still known; clearing the id first would
        // leave a ghost agent that others keep avoiding.
        if (crowd_ && agent->agent_ != kNoAgent) {
            crowd_->removeAgent(agent->agent_);
        }
        agent->agent_ = kNoAgent;
        std::erase(agents_, agent);
    } else if (auto* collider = dynamic_cast<Collider*>(&component)) {
        std::erase(marked_, collider);
    }
}

void Navigation::sceneStarted() {
    // A scene without walkable colliders skips the build, and with it the warning that a build
    // without geometry would log.
    bool any = false;
    for (const Collider* c : marked_) {
        any = any || c->navigation == "walkable";
    }
    if (any) {
        rebuild();
    }
}

bool Navigation::rebuild() {
    NavGeometry geometry;
    for (const Collider* c : marked_) {
        if (c->object().isDestroyed() || !c->object().activeInHierarchy() || !c->enabled()) {
            continue;
        }
        if (c->navigation == "walkable") {
            geometry.addTriangles(c->worldTriangles());
        } else if (c->navigation == "obstacle") {
            geometry.addObstacle(c->worldBox());
        }
    }
    // Ids from the old crowd mean nothing in the next one, and join() skips agents that still hold
    // one. The crowd goes before the build because it refers to `mesh_`, whose Detour data build()
    // frees at once.
    for (NavAgent* agent : agents_) {
        agent->agent_ = kNoAgent;
    }
    crowd_.reset();
    error_.clear();
    if (!mesh_.build(geometry, settings_, error_)) {
        engine_.log().warning(error_);
        return false;
    }
    crowd_ = std::make_unique<NavigationCrowd>(mesh_);
    for (NavAgent* agent : agents_) {
        join(*agent);
    }
    return true;
}

// Does nothing without a crowd or for an agent that already has an id, so it can be called both
// when a component is added and after a rebuild. If no mesh lies near the agent, the id stays
// kNoAgent until a later rebuild tries again.
void Navigation::join(NavAgent& agent) {
    if (!crowd_ || agent.agent_ != kNoAgent || agent.object().isDestroyed()) {
        return;
    }
    NavAgentParams params;
    params.radius = agent.radius;
    params.height = agent.height;
    params.speed = agent.speed;
    params.acceleration = agent.acceleration;
    params.stoppingDistance = agent.stoppingDistance;
    const Vec3 at = agent.object().position() - Vec3{0, agent.baseOffset, 0};
    agent.agent_ = crowd_->addAgent(at, params);
    if (agent.agent_ == kNoAgent) {
        return;
    }
    agent.applied_ = params;
    place(agent);
    // Replays a request made before the agent had an id, or one carried over from the previous
    // crowd.
    if (agent.wantsDestination_) {
        crowd_->setDestination(agent.agent_, agent.requested_);
    }
}

void Navigation::applyParams(NavAgent& agent) {
    // Compares with the values last sent, so that fields changed by code reach the crowd on the
    // next frame and unchanged ones cost no call.
    const NavAgentParams& a = agent.applied_;
    if (a.speed == agent.speed && a.acceleration == agent.acceleration &&
        a.radius == agent.radius && a.height == agent.height &&
        a.stoppingDistance == agent.stoppingDistance) {
        return;
    }
    NavAgentParams params;
    params.radius = agent.radius;
    params.height = agent.height;
    params.speed = agent.speed;
    params.acceleration = agent.acceleration;
    params.stoppingDistance = agent.stoppingDistance;
    crowd_->setParams(agent.agent_, params);
    agent.applied_ = params;
}

void Navigation::place(NavAgent& agent) {
    const Vec3 at = crowd_->position(agent.agent_) + Vec3{0, agent.baseOffset, 0};
    agent.object().setPosition(at);
    // Remembered so that frame() can tell this write from a move made by a script.
    agent.written_ = at;
}

bool Navigation::setDestination(NavAgent& agent, Vec3 target) {
    // Stored before the crowd is checked: the call returns false for an agent without an id, yet
    // join() still picks the request up later.
    agent.wantsDestination_ = true;
    agent.requested_ = target;
    if (!crowd_ || agent.agent_ == kNoAgent) {
        return false;
    }
    return crowd_->setDestination(agent.agent_, target);
}

void Navigation::stop(NavAgent& agent) {
    agent.wantsDestination_ = false;
    if (crowd_ && agent.agent_ != kNoAgent) {
        crowd_->stop(agent.agent_);
    }
}

bool Navigation::warp(NavAgent& agent, Vec3 position) {
    if (!crowd_ || agent.agent_ == kNoAgent ||
        !crowd_->warp(agent.agent_, position - Vec3{0, agent.baseOffset, 0})) {
        return false;
    }
    place(agent);
    return true;
}

void Navigation::frame(float deltaTime) {
    // Written as a negation so that NaN is rejected along with zero and negative times.
    if (!crowd_ || !(deltaTime > 0)) {
        return;
    }
    for (NavAgent* agent : agents_) {
        if (agent->agent_ == kNoAgent || agent->object().isDestroyed()) {
            continue;
        }
        applyParams(*agent);
        const Vec3 now = agent->object().position();
        // With `written_` at x = 5, an object now at 5.5 was moved by a script and its agent
        // follows; one at 5.0005 is within tolerance. This must precede the crowd update, since
        // place() below overwrites the object's position.
        if (Vec3::distance(now, agent->written_) > kMovedByScript) {
            crowd_->warp(agent->agent_, now - Vec3{0, agent->baseOffset, 0});
        }
    }
    crowd_->update(deltaTime);
    for (NavAgent* agent : agents_) {
        if (agent->agent_ == kNoAgent || agent->object().isDestroyed() ||
            !agent->isActiveAndEnabled()) {
            continue;
        }
        place(*agent);
        const Vec3 v = crowd_->velocity(agent->agent_);
        // Below 0.01 units a second along the ground the direction is mostly noise, so the object
        // keeps its facing.
        if (!agent->updateRotation || v.x * v.x + v.z * v.z < 1e-4f) {
            continue;
        }
        Object& object = agent->object();
        const float current = yawOf(object.forward());
        float turn = yawOf(v) - current;
        // Picks the shorter way round. From 170 to -170 degrees the raw difference is -340, which
        // becomes 20; at 120 degrees a second and a 0.05 s frame the turn is then limited to 6,
        // giving 176.
        turn = std::remainder(turn, 360.0f);
        const float most = agent->angularSpeed * deltaTime;
        turn = std::clamp(turn, -most, most);
        object.setRotation(Quat::angleAxis(current + turn, Vec3::up()));
    }
}

}  // namespace tarn

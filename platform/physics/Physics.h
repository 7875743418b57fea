#pragma once

// The physics system: keeps a Bullet world in step with the scene's colliders and rigidbodies,
// answers the scripts' queries and tells both sides of every contact and trigger entry.
//   Physics& physics = Physics::of(engine());
//   if (auto hit = physics.raycast(origin, direction); hit && hit->distance < 3.0f) ...
// Each fixed step, after the physics-step hooks: kinematic and static bodies take their objects'
// poses, the world steps, dynamic bodies write their poses back, then the hooks
// contactEntered / triggerEntered run for both sides of each new pair, in creation order.

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/System.h"

namespace tarn {

class Engine;

// The physics module: the collider classes and Rigidbody by name, and the Physics system.
void installPhysics(Engine& engine);
class Rigidbody;

struct Ray {
    Vec3 origin;
    Vec3 direction;
    Vec3 point(float distance) const { return origin + direction.normalized() * distance; }
};

struct RaycastHit {
    Collider* collider = nullptr;
    Object* object = nullptr;
    Rigidbody* rigidbody = nullptr;
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    const std::string& tag() const { return collider->tag(); }
};

class Physics : public System {
  public:
    explicit Physics(Engine& engine);
    ~Physics() override;

    // The engine's physics system (added on first use when the engine has none).
    static Physics& of(Engine& engine);

    // Closest solid collider along the ray (triggers are not reported); kUnlimited: no bound.
    std::optional<RaycastHit> raycast(Vec3 origin, Vec3 direction, float maxDistance = kUnlimited);
    std::optional<RaycastHit> raycast(const Ray& ray, float maxDistance = kUnlimited) {
        return raycast(ray.origin, ray.direction, maxDistance);
    }
    // Solid colliders touching the sphere, in the order their bodies were made (older first).
    std::vector<Collider*> overlapSphere(Vec3 center, float radius);

    void addForce(Rigidbody& body, Vec3 force, ForceMode mode);
    Vec3 velocity(const Rigidbody& body);
    void setVelocity(Rigidbody& body, Vec3 velocity);
    // Rebuilds an object's bodies, after its colliders' shapes or trigger flags were changed.
    void refresh(Object& object);
    // Builds what was added and takes the poses scripts gave, as a step would before simulating.
    void syncTransforms();

    PhysicsWorld& world() { return world_; }
    std::size_t trackedObjects() const { return entries_.size(); }

    void componentAdded(Component& component) override;
    void componentRemoved(Component& component) override;
    void physicsStep(float step) override;
    void sceneActivating() override;

  private:
    struct Entry;
    Entry* entryFor(Object& object, bool create);
    void build(Entry& entry);
    void dropBodies(Entry& entry);
    void syncEntry(Entry& entry);
    void applySettings(Entry& entry);
    // Whether the entry's rigidbody still has the settings its body was given.
    static bool settingsKept(const Entry& entry);
    void writeBack();
    void dispatch();
    void eraseDead();

    Engine& engine_;
    PhysicsWorld world_;
    std::vector<std::unique_ptr<Entry>> entries_;  // in the order objects got their first collider
    std::unordered_map<const Object*, Entry*> byObject_;
    bool anyErased_ = false;
    struct Pending;
    std::vector<Pending> pending_;
    std::vector<Component*> receivers_;
};

}  // namespace tarn

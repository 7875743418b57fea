#pragma once

// The rigid-body world on Bullet, with no knowledge of scene objects: bodies made of simple shapes,
// one fixed step at a time, the queries scripts ask (closest ray hit, sphere overlap) and the
// contact and trigger pairs that began in the last step. The engine's physics system maps objects
// and their collider components onto it; benchmarks and tests may use it alone.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/scene/Geometry.h"
#include "platform/scene/Math.h"

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btCollisionObject;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btDynamicsWorld;
class btSphereShape;
struct btOverlapFilterCallback;

namespace tarn {

// Ids are handed out in creation order and never reused, so sorting by id is creation order.
using BodyId = std::uint32_t;
inline constexpr BodyId kNoBody = 0;

enum class BodyType {
    Static,     // never moves by itself; may be put somewhere else
    Kinematic,  // moved by its owner; pushes dynamic bodies, is not pushed
    Dynamic,    // moved by the simulation: gravity, forces, contacts
};

// How a force is applied. Force and Acceleration act over the next step; Impulse and
// VelocityChange change the velocity at once. Force is the default everywhere.
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

struct Shape {
    enum class Kind { Box, Sphere, Capsule, Mesh, Plane };
    Kind kind = Kind::Box;
    Vec3 center;                         // offset in the body's frame (not used by Mesh and Plane)
    Vec3 halfExtents{0.5f, 0.5f, 0.5f};  // Box
    float radius = 0.5f;                 // Sphere, Capsule
    float height = 2.0f;                 // Capsule: end to end, along the body's y axis
    std::shared_ptr<const TriangleMesh> mesh;  // Mesh: vertices in the body's frame
    Vec3 normal = Vec3::up();                  // Plane: points p with dot(normal, p) == offset
    float offset = 0;

    static Shape box(Vec3 halfExtents, Vec3 center = {});
    static Shape sphere(float radius, Vec3 center = {});
    static Shape capsule(float radius, float height, Vec3 center = {});
    static Shape triangles(std::shared_ptr<const TriangleMesh> mesh);
    static Shape plane(Vec3 normal, float offset);
};

struct BodyDesc {
    BodyType type = BodyType::Static;
    std::vector<Shape> shapes;  // at least one; a Mesh or Plane body cannot be dynamic
    Vec3 position;
    Quat rotation;
    float mass = 1.0f;
    bool useGravity = true;
    float drag = 0.0f;  // per second: velocity scaled by max(0, 1 - drag * step) each step
    float angularDrag = 0.05f;
    bool freezeRotation = false;
    bool isTrigger = false;  // reports entries, pushes nothing, invisible to queries
    void* user = nullptr;    // the owner's handle, given back by user()
};

struct RayHit {
    BodyId body = kNoBody;
    Vec3 point;
    Vec3 normal;  // surface normal at the point, facing the ray's origin side
    float distance = 0;
};

// A pair that began touching in the last step. For a contact, `normal` points from b towards a;
// `point` lies on b's surface.
struct BodyPairEvent {
    enum class Kind { Contact, Trigger };
    Kind kind = Kind::Contact;
    BodyId a = kNoBody;
    BodyId b = kNoBody;
    Vec3 point;
    Vec3 normal;
    Vec3 relativeVelocity;  // velocity of a minus velocity of b
};

inline constexpr float kUnlimited = std::numeric_limits<float>::infinity();

class PhysicsWorld {
  public:
    explicit PhysicsWorld(Vec3 gravity = {0, -9.81f, 0});
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    BodyId createBody(const BodyDesc& desc);
    void destroyBody(BodyId id);
    bool contains(BodyId id) const { return bodies_.contains(id); }
    std::size_t bodyCount() const { return bodies_.size(); }
    void* user(BodyId id) const;
    BodyType type(BodyId id) const;
    bool isTrigger(BodyId id) const;

    // Puts the body at a pose. A kinematic body travels there during the next step (so what it
    // meets is pushed with its velocity); queries see the new pose at once in every case.
    void setPose(BodyId id, Vec3 position, Quat rotation);
    Vec3 position(BodyId id) const;
    Quat rotation(BodyId id) const;

    void setType(BodyId id, BodyType type);
    void setMass(BodyId id, float mass);
    void setUseGravity(BodyId id, bool useGravity);
    void setDrag(BodyId id, float drag);
    Vec3 velocity(BodyId id) const;
    void setVelocity(BodyId id, Vec3 velocity);
    Vec3 gravity() const { return gravity_; }

    // Ignored for static and kinematic bodies, as forces move only what the simulation moves.
    void addForce(BodyId id, Vec3 force, ForceMode mode = ForceMode::Force);

    // A fresh simulation, when no body is left: Bullet's pair order and tree follow the history
    // of what was added, so each scene starts from none and plays the same wherever it is
    // loaded. False, and nothing changed, while bodies remain.
    bool restart();

    // One fixed step; then events() holds the pairs that began touching in it.
    void step(float dt);
    std::span<const BodyPairEvent> events() const { return events_; }

    // Closest hit along the ray within maxDistance (kUnlimited for no bound). The direction need
    // not be unit length. A ray starting inside a solid does not hit that solid.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction,
                                  float maxDistance = kUnlimited) const;
    // Bodies touching the sphere, in creation order, each once; appended to `out`.
    void overlapSphere(Vec3 center, float radius, std::vector<BodyId>& out) const;

    struct Body;

  private:
    Body* find(BodyId id) const;
    void build();
    void addToWorld(Body& body);
    void removeFromWorld(Body& body);
    void applyDrag(float dt);
    void collectEvents();
    static void preTick(btDynamicsWorld* world, float dt);

    Vec3 gravity_;
    std::unique_ptr<btCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btConstraintSolver> solver_;
    std::unique_ptr<btOverlapFilterCallback> filter_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unique_ptr<btSphereShape> probeShape_;
    std::unique_ptr<btCollisionObject> probe_;

    std::unordered_map<BodyId, std::unique_ptr<Body>> bodies_;
    std::vector<Body*> dragged_;  // dynamic bodies with drag, applied before each step's forces
    BodyId nextId_ = 1;

    std::vector<std::uint64_t> touching_;  // pairs (lower id << 32 | higher id) touching now
    std::vector<std::uint64_t> touchingNext_;
    std::vector<BodyPairEvent> events_;
};

}  // namespace tarn

/*
 * Runs a Bullet dynamics world behind numeric body ids. createBody turns shape descriptions into
 * Bullet shapes and a rigid body, and addToWorld configures that body for its type; a change of
 * type takes it out and adds it again. A step clears the old events, simulates once and then
 * compares Bullet's contact manifolds with the sorted list of pairs already touching, so just the
 * new pairs become events. Rays go through Bullet for candidates and are then solved again
 * analytically per shape, while sphere overlaps share one probe object that is moved for the
 * query.
 */
#include "platform/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/LeafListBroadphase.h"

namespace tarn {

namespace {

// A pair enters when its surfaces come this close; it stays touching while Bullet keeps any
// contact point for it, so resting contacts do not flicker in and out.
constexpr float kEnterDistance = 0.01f;
// Rays without a bound stop past the farthest body, never farther than this.
constexpr float kLongestRay = 100000.0f;

btVector3 toBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion toBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Quat fromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}
btTransform toBt(Vec3 p, Quat q) {
    return btTransform(toBt(q.normalized()), toBt(p));
}

// The same key comes out for both orders of a pair, with the smaller id in the high half: ids 7
// and 3 give 3 * 2^32 + 7 = 12884901895. collectEvents searches for these keys and destroyBody
// takes them apart again, so both depend on this layout.
std::uint64_t pairKey(BodyId a, BodyId b) {
    const BodyId lo = std::min(a, b);
    const BodyId hi = std::max(a, b);
    return (std::uint64_t{lo} << 32) | hi;
}

// Ray against primitives in their own frame. Each returns the entry distance along a unit
// direction and the outward normal there, or nothing when the ray misses or starts inside.
struct LocalHit {
    float t;
    Vec3 normal;
};

// Slab test: each axis gives an interval of t between its two faces, and the ray is in the box
// where the intervals overlap. From (-5,0,0) along +x against half extents of 1, x gives 4 to 6
// and the other axes set no limit, so the hit is at 4 with normal -x.
std::optional<LocalHit> rayBox(Vec3 o, Vec3 d, Vec3 h) {
    const float oc[3] = {o.x, o.y, o.z};
    const float dc[3] = {d.x, d.y, d.z};
    const float hc[3] = {h.x, h.y, h.z};
    float tNear = -std::numeric_limits<float>::infinity();
    float tFar = std::numeric_limits<float>::infinity();
    int axis = -1;
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these two faces never crosses them, and dividing by the tiny component
        // would give infinities or, from a point on a face, NaN. It is enough that the origin lies
        // between the faces.
        if (std::fabs(dc[i]) < 1e-12f) {
            if (oc[i] < -hc[i] || oc[i] > hc[i]) {
                return std::nullopt;
            }
            continue;
        }
        float t1 = (-hc[i] - oc[i]) / dc[i];
        float t2 = (hc[i] - oc[i]) / dc[i];
        float s = -1.0f;  // entering through the -h face
        // Travelling towards the negative side, the ray meets the +h face first, so the interval
        // is turned round and the normal points the positive way.
        if (t1 > t2) {
            std::swap(t1, t2);
            s = 1.0f;
        }
        // The latest entry over the axes is where the ray is inside the whole box, so that axis
        // supplies the normal. On an exact edge or corner the lower axis wins the tie.
        if (t1 > tNear) {
            tNear = t1;
            axis = i;
            sign = s;
        }
        tFar = std::min(tFar, t2);
        if (tNear > tFar) {
            return std::nullopt;
        }
    }
    // No axis was set when the direction is practically zero. A negative entry means that the
    // origin is inside or the box lies behind; an entry of exactly 0, starting on the face, is
    // still a hit.
    if (axis < 0 || tNear < 0) {
        return std::nullopt;
    }
    Vec3 n;
    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
    return LocalHit{tNear, n};
}

// Solves the quadratic with its leading factor left out, so d must have unit length. From (0,0,-5)
// along +z against a unit sphere at zero, b is -5, cc is 24 and disc is 1, which gives t = 5 - 1 =
// 4.
std::optional<LocalHit> raySphere(Vec3 o, Vec3 d, Vec3 c, float r) {
    const Vec3 oc = o - c;
    const float b = Vec3::dot(oc, d);
    const float cc = Vec3::dot(oc, oc) - r * r;
    if (cc < 0) {
        return std::nullopt;
    }
    const float disc = b * b - cc;
    if (disc < 0) {
        return std::nullopt;
    }
    const float t = -b - std::sqrt(disc);
    // With the origin outside, both roots have the same sign, so a negative nearer root means the
    // whole sphere lies behind the ray.
    if (t < 0) {
        return std::nullopt;
    }
    return LocalHit{t, (oc + d * t) / r};
}

// The capsule stands along y and its height includes both caps: height 2 with radius 0.5 leaves a
// straight part from -0.5 to 0.5. A height below twice the radius collapses it to a sphere.
std::optional<LocalHit> rayCapsule(Vec3 o, Vec3 d, float r, float height) {
    const float hh = std::max(0.0f, height * 0.5f - r);
    const float clampedY = std::clamp(o.y, -hh, hh);
    // The distance to the nearest point of the inner segment decides whether the ray starts
    // inside, which has to be settled before the parts are tested one by one.
    if ((o - Vec3{0, clampedY, 0}).lengthSquared() < r * r) {
        return std::nullopt;
    }
    std::optional<LocalHit> best;
    const float a = d.x * d.x + d.z * d.z;
    // The side is an infinite cylinder in the xz plane. A ray along y has no xz component to
    // divide by and can meet the capsule through its caps alone.
    if (a > 1e-12f) {
        const float b = o.x * d.x + o.z * d.z;
        const float c = o.x * o.x + o.z * o.z - r * r;
        const float disc = b * b - a * c;
        if (disc >= 0) {
            const float t = (-b - std::sqrt(disc)) / a;
            const Vec3 p = o + d * t;
            // A cylinder hit beyond the straight part is not on the capsule; the cap spheres below
            // answer for those rays.
            if (t >= 0 && p.y >= -hh && p.y <= hh) {
                best = LocalHit{t, Vec3{p.x, 0, p.z} / r};
            }
        }
    }
    // Whole spheres can stand for the half caps: they lie within the capsule, so their inner
    // halves cannot be reached before its real surface, and the nearest hit is the right one.
    for (const float capY : {-hh, hh}) {
        if (auto hit = raySphere(o, d, {0, capY, 0}, r); hit && (!best || hit->t < best->t)) {
            best = hit;
        }
    }
    return best;
}

// Moeller-Trumbore: u and v are the hit's weights along the two edges from v0, and t is its
// distance. For corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,2) along -z, det is 1,
// u and v are 0.25 and t is 2. Both faces can be hit.
std::optional<LocalHit> rayTriangle(Vec3 o, Vec3 d, Vec3 v0, Vec3 v1, Vec3 v2) {
    // In double precision, so that a ray meeting a face square on reports its exact distance.
    const double e1[3] = {double(v1.x) - v0.x, double(v1.y) - v0.y, double(v1.z) - v0.z};
    const double e2[3] = {double(v2.x) - v0.x, double(v2.y) - v0.y, double(v2.z) - v0.z};
    const double dd[3] = {d.x, d.y, d.z};
    const double p[3] = {dd[1] * e2[2] - dd[2] * e2[1], dd[2] * e2[0] - dd[0] * e2[2],
                         dd[0] * e2[1] - dd[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // The determinant vanishes when the ray runs parallel to the triangle or the triangle has no
    // area, and the divisions below need it.
    if (std::fabs(det) < 1e-14) {
        return std::nullopt;
    }
    const double tv[3] = {double(o.x) - v0.x, double(o.y) - v0.y, double(o.z) - v0.z};
    const double u = (tv[0] * p[0] + tv[1] * p[1] + tv[2] * p[2]) / det;
    // The small slack on u, v and their sum lets a ray aimed exactly at an edge shared by two
    // triangles hit instead of slipping between them through rounding.
    if (u < -1e-9 || u > 1 + 1e-9) {
        return std::nullopt;
    }
    const double q[3] = {tv[1] * e1[2] - tv[2] * e1[1], tv[2] * e1[0] - tv[0] * e1[2],
                         tv[0] * e1[1] - tv[1] * e1[0]};
    const double v = (dd[0] * q[0] + dd[1] * q[1] + dd[2] * q[2]) / det;
    if (v < -1e-9 || u + v > 1 + 1e-9) {
        return std::nullopt;
    }
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (t < 0) {
        return std::nullopt;
    }
    Vec3 n = Vec3::cross(v1 - v0, v2 - v0).normalized();
    // The normal is turned against the ray, so the order of the triangle's corners does not affect
    // the result.
    if (Vec3::dot(n, d) > 0) {
        n = -n;
    }
    return LocalHit{float(t), n};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Shape Shape::box(Vec3 halfExtents, Vec3 center) {
    Shape s;
    s.kind = Kind::Box;
    s.halfExtents = halfExtents;
    s.center = center;
    return s;
}

Shape Shape::sphere(float radius, Vec3 center) {
    Shape s;
    s.kind = Kind::Sphere;
    s.radius = radius;
    s.center = center;
    return s;
}

Shape Shape::capsule(float radius, float height, Vec3 center) {
    Shape s;
    s.kind = Kind::Capsule;
    s.radius = radius;
    s.height = height;
    s.center = center;
    return s;
}

Shape Shape::triangles(std::shared_ptr<const TriangleMesh> mesh) {
    Shape s;
    s.kind = Kind::Mesh;
    s.mesh = std::move(mesh);
    return s;
}

Shape Shape::plane(Vec3 normal, float offset) {
    Shape s;
    s.kind = Kind::Plane;
    // The offset is not rescaled along with the normal, so it is a distance along the unit normal:
    // normal (0,2,0) with offset 3 is the plane y = 3.
    s.normal = normal.normalized();
    s.offset = offset;
    return s;
}

// ---------------------------------------------------------------------------------------------

struct PhysicsWorld::Body {
    BodyId id = kNoBody;
    // The type in effect, which is Kinematic where Dynamic was asked for but the shapes do not
    // allow it.
    BodyType type = BodyType::Static;
    bool trigger = false;
    // Stays above zero: createBody replaces other values by 1 and setMass ignores them.
    float mass = 1;
    bool useGravity = true;
    float drag = 0;
    bool freezeRotation = false;
    void* user = nullptr;
    std::vector<Shape> shapes;
    // Number of usable mesh shapes. refine trusts Bullet's triangle index when this is exactly 1,
    // and setType keeps a body from becoming dynamic when it is above 0.
    int meshShapes = 0;
    // Holds the parts and, where one is needed, the compound or empty shape around them; the raw
    // shape pointer below points into this list.
    std::vector<std::unique_ptr<btCollisionShape>> ownedShapes;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshArrays;
    btCollisionShape* shape = nullptr;
    // As the last member this is destroyed first, before the shapes it points to.
    std::unique_ptr<btRigidBody> rigid;
};

namespace {

// Which pairs the broadphase lets through: a trigger meets anything that can move, two solids
// meet when at least one of them is dynamic.
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const auto* a = static_cast<const PhysicsWorld::Body*>(o0->getUserPointer());
        const auto* b = static_cast<const PhysicsWorld::Body*>(o1->getUserPointer());
        // The user pointer has to be set before a body is added to the world, since a pair is
        // refused when either side lacks it.
        if (a == nullptr || b == nullptr) {
            return false;
        }
        if (a->trigger || b->trigger) {
            return a->type != BodyType::Static || b->type != BodyType::Static;
        }
        return a->type == BodyType::Dynamic || b->type == BodyType::Dynamic;
    }
};

const PhysicsWorld::Body* bodyOf(const btCollisionObject* object) {
    return static_cast<const PhysicsWorld::Body*>(object->getUserPointer());
}

// The frame of one of the body's shapes: its pose, moved by the shape's centre offset.
struct ShapeFrame {
    Vec3 position;
    Quat rotation;
    // The frame rotates and moves but does not scale, so a distance found in local space is also
    // the world distance.
    Vec3 toLocal(Vec3 p) const { return rotation.inverse() * (p - position); }
    Vec3 dirToLocal(Vec3 d) const { return rotation.inverse() * d; }
};

// Closest hit, with the distance worked out again exactly for the body's primitives: Bullet's
// convex casts converge to within a tolerance, which is too coarse where the game compares a
// hit distance with a fixed limit.
struct ExactRayCallback : btCollisionWorld::RayResultCallback {
    Vec3 origin;
    Vec3 dir;
    float length;
    RayHit best;

    ExactRayCallback(Vec3 o, Vec3 d, float len) : origin(o), dir(d), length(len) {
        // Infinity lets the first hit win and keeps the closest fraction at 1 until a hit has been
        // stored.
        best.distance = std::numeric_limits<float>::infinity();
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* body = bodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return body != nullptr && !body->trigger;
    }

    // Since dir has unit length, fraction times length is a distance. If Bullet reports 0.4003 on
    // a ray of length 10, that is 4.003; when refine finds the face at 4, the stored distance is 4
    // and the fraction handed back is 0.4.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        const auto* body = bodyOf(r.m_collisionObject);
        const btTransform& xf = r.m_collisionObject->getWorldTransform();
        float t = r.m_hitFraction * length;
        Vec3 n =
            normalInWorld ? fromBt(r.m_hitNormalLocal) : fromBt(xf.getBasis() * r.m_hitNormalLocal);
        // Bullet's own distance and normal stand when refine finds nothing, as for a body made of
        // two meshes.
        if (auto exact = refine(*body, xf, r.m_localShapeInfo)) {
            t = exact->t;
            n = exact->normal;
        }
        // The exact distance can differ from Bullet's, so it is checked again against the ray's
        // length and the best hit so far.
        if (t <= length && t < best.distance) {
            best.body = body->id;
            best.distance = t;
            best.normal = n.normalized();
            best.point = origin + dir * t;
            m_collisionObject = r.m_collisionObject;
        }
        // The limit follows the exact distance, because Bullet uses this fraction to pass over
        // candidates farther along the ray.
        m_closestHitFraction = std::min(1.0f, best.distance / length);
        return m_closestHitFraction;
    }

    // Tests the whole body, not just the part Bullet reported, and returns the nearest hit with
    // its normal turned back into world space.
    std::optional<LocalHit> refine(const PhysicsWorld::Body& body, const btTransform& xf,
                                   const btCollisionWorld::LocalShapeInfo* info) const {
        const Vec3 bodyPos = fromBt(xf.getOrigin());
        const Quat bodyRot = fromBt(xf.getRotation());
        std::optional<LocalHit> found;
        auto keep = [&](std::optional<LocalHit> hit, const ShapeFrame& frame) {
            if (hit && (!found || hit->t < found->t)) {
                found = LocalHit{hit->t, frame.rotation * hit->normal};
            }
        };
        for (const Shape& s : body.shapes) {
            const ShapeFrame frame{bodyPos + bodyRot * s.center, bodyRot};
            const Vec3 o = frame.toLocal(origin);
            const Vec3 d = frame.dirToLocal(dir);
            switch (s.kind) {
                case Shape::Kind::Box:
                    keep(rayBox(o, d, s.halfExtents), frame);
                    break;
                case Shape::Kind::Sphere:
                    keep(raySphere(o, d, {}, s.radius), frame);
                    break;
                case Shape::Kind::Capsule:
                    keep(rayCapsule(o, d, s.radius, s.height), frame);
                    break;
                case Shape::Kind::Plane: {
                    // Planes and meshes use the body's pose without the shape's centre, as
                    // createBody places them.
                    const ShapeFrame plane{bodyPos, bodyRot};
                    const Vec3 po = plane.toLocal(origin);
                    const Vec3 pd = plane.dirToLocal(dir);
                    const float denom = Vec3::dot(s.normal, pd);
                    // A plane is hit from its front side alone, where the ray runs against the
                    // normal. From y = 3 straight down onto normal (0,1,0) and offset 0, denom is
                    // -1 and t is (0 - 3) / -1 = 3; from y = -3 it is -3 and dropped.
                    if (denom < 0) {
                        const float t = (s.offset - Vec3::dot(s.normal, po)) / denom;
                        if (t >= 0) {
                            keep(LocalHit{t, s.normal}, plane);
                        }
                    }
                    break;
                }
                case Shape::Kind::Mesh: {
                    // The triangle index does not tell which mesh it counts in, so it can be used
                    // only when the body has a single one.
                    if (info == nullptr || body.meshShapes != 1 || !s.mesh) {
                        break;
                    }
                    const std::size_t tri = std::size_t(info->m_triangleIndex) * 3;
                    // Three indices make a triangle, so triangle 2 reads indices 6, 7 and 8; an
                    // index outside the mesh leaves the hit to Bullet's values.
                    if (info->m_triangleIndex < 0 || tri + 2 >= s.mesh->indices.size()) {
                        break;
                    }
                    const auto& v = s.mesh->vertices;
                    const auto& idx = s.mesh->indices;
                    const ShapeFrame mesh{bodyPos, bodyRot};
                    keep(rayTriangle(mesh.toLocal(origin), mesh.dirToLocal(dir),
                                     v[std::size_t(idx[tri])], v[std::size_t(idx[tri + 1])],
                                     v[std::size_t(idx[tri + 2])]),
                         mesh);
                    break;
                }
            }
        }
        return found;
    }
};

// Gathers the ids of solid bodies in contact with the probe. A body is added once per contact
// point, so the caller has to remove duplicates.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* probe;
    std::vector<BodyId>* out;

    OverlapCallback(const btCollisionObject* p, std::vector<BodyId>* o) : probe(p), out(o) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* body = bodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return body != nullptr && !body->trigger;
    }

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // Bullet also reports points across a small gap. A distance of 0 counts as touching.
        if (cp.getDistance() > 0) {
            return 0;
        }
        // The probe can turn up as either of the two objects, so the other one is picked by
        // comparing pointers.
        const btCollisionObject* other =
            w0->getCollisionObject() == probe ? w1->getCollisionObject() : w0->getCollisionObject();
        if (const auto* body = bodyOf(other)) {
            out->push_back(body->id);
        }
        return 0;
    }
};

// Shortest side of the shape's bounds, from which addToWorld derives its limits for fast motion. A
// box with half extents (1, 0.5, 2) gives 1.
float smallestExtent(const btCollisionShape& shape) {
    btVector3 lo, hi;
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    return std::max(0.0f, std::min({size.x(), size.y(), size.z()}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Vec3 gravity) : gravity_(gravity) {
    build();
}

// Starts again with an empty world and ids from 1. It refuses while bodies exist, because their
// Bullet bodies are registered with the world that would be thrown away. Ids kept from before the
// restart may come to name new bodies.
bool PhysicsWorld::restart() {
    if (!bodies_.empty()) {
        return false;
    }
    // The world holds plain pointers to the other parts, so it goes first and they follow in the
    // reverse of the order build creates them.
    world_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    configuration_.reset();
    dragged_.clear();
    touching_.clear();
    touchingNext_.clear();
    events_.clear();
    nextId_ = 1;
    build();
    return true;
}

// The order matters: the dispatcher takes the configuration, and the world takes the four parts
// made before it without owning them.
void PhysicsWorld::build() {
    configuration_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<btCollisionDispatcher>(configuration_.get());
    broadphase_ = std::make_unique<LeafListBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    filter_ = std::make_unique<PairFilter>();
    world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(),
                                                       solver_.get(), configuration_.get());
    world_->setGravity(toBt(gravity_));
    world_->getPairCache()->setOverlapFilterCallback(filter_.get());
    // Registers preTick to run before the simulation tick, with this object as the world's user
    // info. The address is kept by Bullet, so the object must stay where it is.
    world_->setInternalTickCallback(&PhysicsWorld::preTick, this, true);
    // The probe is never added to the world; it exists for contact tests, and overlapSphere
    // replaces this starting radius.
    probeShape_ = std::make_unique<btSphereShape>(1.0f);
    probe_ = std::make_unique<btCollisionObject>();
    probe_->setCollisionShape(probeShape_.get());
}

PhysicsWorld::~PhysicsWorld() {
    // Bodies leave the world while both still exist, so Bullet is not left pointing at freed ones.
    for (auto& [id, body] : bodies_) {
        world_->removeRigidBody(body->rigid.get());
    }
}

// Gives null for an unknown id, which the public methods turn into a default value or no action.
PhysicsWorld::Body* PhysicsWorld::find(BodyId id) const {
    const auto it = bodies_.find(id);
    return it == bodies_.end() ? nullptr : it->second.get();
}

BodyId PhysicsWorld::createBody(const BodyDesc& desc) {
    auto body = std::make_unique<Body>();
    // Ids rise with creation, so sorting by id is sorting by age; the events and overlapSphere
    // rely on this.
    body->id = nextId_++;
    body->trigger = desc.isTrigger;
    body->mass = desc.mass > 0 ? desc.mass : 1.0f;
    body->useGravity = desc.useGravity;
    body->drag = std::max(0.0f, desc.drag);
    body->freezeRotation = desc.freezeRotation;
    body->user = desc.user;
    // This copy also holds a share in each mesh, keeping alive the vertices and indices that
    // Bullet reads in place.
    body->shapes = desc.shapes;

    bool concave = false;
    std::vector<btCollisionShape*> parts;
    for (const Shape& s : body->shapes) {
        std::unique_ptr<btCollisionShape> made;
        switch (s.kind) {
            case Shape::Kind::Box:
                made = std::make_unique<btBoxShape>(toBt(s.halfExtents));
                break;
            case Shape::Kind::Sphere:
                made = std::make_unique<btSphereShape>(s.radius);
                break;
            case Shape::Kind::Capsule:
                // Bullet counts a capsule's height between the cap centres: height 2 with radius
                // 0.5 becomes 1.
                made = std::make_unique<btCapsuleShape>(s.radius,
                                                        std::max(0.0f, s.height - 2.0f * s.radius));
                break;
            case Shape::Kind::Plane:
                made = std::make_unique<btStaticPlaneShape>(toBt(s.normal), s.offset);
                concave = true;
                break;
            case Shape::Kind::Mesh: {
                // A mesh without one full triangle makes no shape; its slot in parts stays null.
                if (!s.mesh || s.mesh->indices.size() < 3 || s.mesh->vertices.empty()) {
                    break;
                }
                auto& m = *s.mesh;
                // Bullet keeps pointers into the mesh instead of copying it, so its arrays must
                // not change while the body lives. This also relies on btScalar being float and on
                // x, y and z lying next to each other in Vec3.
                auto array = std::make_unique<btTriangleIndexVertexArray>(
                    int(m.indices.size() / 3), const_cast<int*>(m.indices.data()),
                    int(3 * sizeof(int)), int(m.vertices.size()),
                    const_cast<btScalar*>(&m.vertices.front().x), int(sizeof(Vec3)));
                made = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
                body->meshArrays.push_back(std::move(array));
                body->meshShapes += 1;
                concave = true;
                break;
            }
        }
        if (made) {
            parts.push_back(made.get());
            body->ownedShapes.push_back(std::move(made));
        } else {
            // The empty slot keeps parts[i] and shapes[i] in step for the loop that builds the
            // compound.
            parts.push_back(nullptr);
        }
    }

    // A lone part can serve as the body's shape directly if it has no centre offset or is of a
    // kind that ignores it; otherwise a compound has to carry the offset.
    const bool single =
        parts.size() == 1 && parts[0] != nullptr &&
        (body->shapes[0].center == Vec3{} || body->shapes[0].kind == Shape::Kind::Mesh ||
         body->shapes[0].kind == Shape::Kind::Plane);
    if (single) {
        body->shape = parts[0];
    } else if (std::none_of(parts.begin(), parts.end(), [](auto* p) { return p != nullptr; })) {
        // A body with nothing usable still gets an id and a pose, with an empty shape that
        // collides with nothing.
        body->ownedShapes.push_back(std::make_unique<btEmptyShape>());
        body->shape = body->ownedShapes.back().get();
    } else {
        auto compound = std::make_unique<btCompoundShape>();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] == nullptr) {
                continue;
            }
            const Shape& s = body->shapes[i];
            const bool offsetless = s.kind == Shape::Kind::Mesh || s.kind == Shape::Kind::Plane;
            compound->addChildShape(
                btTransform(btQuaternion::getIdentity(), toBt(offsetless ? Vec3{} : s.center)),
                parts[i]);
        }
        body->shape = compound.get();
        body->ownedShapes.push_back(std::move(compound));
    }

    // Bullet cannot simulate a concave solid; such a body is moved by its owner instead.
    body->type = desc.type == BodyType::Dynamic && concave ? BodyType::Kinematic : desc.type;

    // Mass 0 is a placeholder until addToWorld sets the real mass and inertia. Without a motion
    // state, poses are read and written on the rigid body itself.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, body->shape);
    info.m_startWorldTransform = toBt(desc.position, desc.rotation);
    info.m_linearDamping = 0;
    info.m_angularDamping = std::clamp(desc.angularDrag, 0.0f, 1.0f);
    body->rigid = std::make_unique<btRigidBody>(info);
    body->rigid->setUserPointer(body.get());

    // Moving the pointer into the map leaves the Body at the same address, which the Bullet user
    // pointer and dragged_ depend on.
    Body& ref = *body;
    bodies_.emplace(ref.id, std::move(body));
    addToWorld(ref);
    return ref.id;
}

// (Re)configures the Bullet body for its type and adds it, so that the broadphase filter sees
// the current type when it forms pairs.
void PhysicsWorld::addToWorld(Body& body) {
    btRigidBody& rb = *body.rigid;
    // Clears what an earlier type may have left behind, so the flags below are built up afresh.
    int flags = rb.getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (body.type == BodyType::Dynamic) {
        btVector3 inertia(0, 0, 0);
        body.shape->calculateLocalInertia(body.mass, inertia);
        rb.setMassProps(body.mass, inertia);
        rb.setAngularFactor(body.freezeRotation ? 0.0f : 1.0f);
        rb.setFlags(body.useGravity ? (rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY)
                                    : (rb.getFlags() | BT_DISABLE_WORLD_GRAVITY));
        const float extent = smallestExtent(*body.shape);
        // Moving more than half its thinnest side in one step makes Bullet sweep a sphere along
        // the path, so that a fast body does not pass through thin ones. For a thinnest side of 1
        // the threshold is 0.5 and the sphere's radius 0.4, which fits inside that side.
        rb.setCcdMotionThreshold(extent * 0.5f);
        rb.setCcdSweptSphereRadius(extent * 0.4f);
        // Forced, because the ordinary setter does not leave DISABLE_DEACTIVATION, the state a
        // kinematic period puts the body in.
        rb.forceActivationState(ACTIVE_TAG);
    } else {
        rb.setMassProps(0.0f, btVector3(0, 0, 0));
        // Speed left over from a dynamic period would otherwise stay on a body that no longer
        // moves by itself.
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
        rb.setCcdMotionThreshold(0);
        flags |= body.type == BodyType::Kinematic ? btCollisionObject::CF_KINEMATIC_OBJECT
                                                  : btCollisionObject::CF_STATIC_OBJECT;
        // Bullet skips a pair when both sides are asleep. Keeping kinematic bodies and triggers
        // awake lets them still meet a sleeping body.
        rb.forceActivationState(
            body.type == BodyType::Kinematic || body.trigger ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    }
    if (body.trigger) {
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (body.type != BodyType::Static) {
            rb.forceActivationState(DISABLE_DEACTIVATION);
        }
    }
    // Written after setMassProps, which sets the static flag itself when the mass is 0 and would
    // leave it on a kinematic body.
    rb.setCollisionFlags(flags);
    rb.updateInertiaTensor();
    world_->addRigidBody(&rb, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    if (body.type == BodyType::Dynamic) {
        // Adding the body hands it the world's gravity unless the disable flag is set; with the
        // flag set, the zero here clears whatever gravity it had before.
        rb.setGravity(body.useGravity ? toBt(gravity_) : btVector3(0, 0, 0));
        // dragged_ holds dynamic bodies with positive drag and nothing else, so applyDrag needs no
        // checks of its own.
        if (body.drag > 0) {
            dragged_.push_back(&body);
        }
    }
}

void PhysicsWorld::removeFromWorld(Body& body) {
    world_->removeRigidBody(body.rigid.get());
    // The plain pointer must go before the body is freed, and addToWorld lists the body again if
    // drag still applies.
    std::erase(dragged_, &body);
}

// Events of the last step are left in place and may still name this id; user() then gives null for
// it.
void PhysicsWorld::destroyBody(BodyId id) {
    const auto it = bodies_.find(id);
    if (it == bodies_.end()) {
        return;
    }
    removeFromWorld(*it->second);
    // Erasing keeps the remaining keys in order, which the binary search in collectEvents needs.
    std::erase_if(touching_, [id](std::uint64_t key) {
        return BodyId(key >> 32) == id || BodyId(key & 0xffffffffu) == id;
    });
    bodies_.erase(it);
}

void* PhysicsWorld::user(BodyId id) const {
    const Body* body = find(id);
    return body != nullptr ? body->user : nullptr;
}

BodyType PhysicsWorld::type(BodyId id) const {
    const Body* body = find(id);
    return body != nullptr ? body->type : BodyType::Static;
}

bool PhysicsWorld::isTrigger(BodyId id) const {
    const Body* body = find(id);
    return body != nullptr && body->trigger;
}

void PhysicsWorld::setPose(BodyId id, Vec3 position, Quat rotation) {
    Body* body = find(id);
    if (body == nullptr) {
        return;
    }
    btRigidBody& rb = *body->rigid;
    const btTransform xf = toBt(position, rotation);
    switch (body->type) {
        case BodyType::Kinematic:
            // The interpolation transform keeps the last step's pose: the next step derives
            // the body's velocity from the two.
            rb.setWorldTransform(xf);
            break;
        case BodyType::Static:
            rb.setWorldTransform(xf);
            // With both transforms equal, moving a static body does not look like motion to
            // Bullet.
            rb.setInterpolationWorldTransform(xf);
            break;
        case BodyType::Dynamic:
            // Places the body without touching its velocity, so it goes on moving from the new
            // pose.
            rb.setCenterOfMassTransform(xf);
            rb.activate(true);
            break;
    }
    // Refreshes the bounds at once, so a query made before the next step looks for the body in its
    // new place.
    world_->updateSingleAabb(&rb);
}

Vec3 PhysicsWorld::position(BodyId id) const {
    const Body* body = find(id);
    return body != nullptr ? fromBt(body->rigid->getWorldTransform().getOrigin()) : Vec3{};
}

Quat PhysicsWorld::rotation(BodyId id) const {
    const Body* body = find(id);
    return body != nullptr ? fromBt(body->rigid->getWorldTransform().getRotation())
                           : Quat::identity();
}

void PhysicsWorld::setType(BodyId id, BodyType type) {
    Body* body = find(id);
    if (body == nullptr || body->type == type) {
        return;
    }
    // A body with a mesh shape cannot turn dynamic; it becomes kinematic instead, and type()
    // reports that.
    if (type == BodyType::Dynamic && body->meshShapes > 0) {
        type = BodyType::Kinematic;
    }
    // Taking the body out and adding it again makes the broadphase judge its pairs by the new
    // type. touching_ is left alone, so a pair still in contact after the next step does not enter
    // a second time.
    removeFromWorld(*body);
    body->type = type;
    addToWorld(*body);
}

void PhysicsWorld::setMass(BodyId id, float mass) {
    Body* body = find(id);
    // Written this way round, the test also refuses NaN. For a body that is not dynamic the mass
    // is just stored, and addToWorld applies it if the body becomes dynamic.
    if (body == nullptr || !(mass > 0)) {
        return;
    }
    body->mass = mass;
    if (body->type == BodyType::Dynamic) {
        btVector3 inertia(0, 0, 0);
        body->shape->calculateLocalInertia(mass, inertia);
        body->rigid->setMassProps(mass, inertia);
        body->rigid->updateInertiaTensor();
    }
}

void PhysicsWorld::setUseGravity(BodyId id, bool useGravity) {
    Body* body = find(id);
    if (body == nullptr || body->useGravity == useGravity) {
        return;
    }
    body->useGravity = useGravity;
    btRigidBody& rb = *body->rigid;
    rb.setFlags(useGravity ? (rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY)
                           : (rb.getFlags() | BT_DISABLE_WORLD_GRAVITY));
    if (body->type == BodyType::Dynamic) {
        rb.setGravity(useGravity ? toBt(gravity_) : btVector3(0, 0, 0));
        // A sleeping body would otherwise hang where it is after its gravity is switched on.
        rb.activate(true);
    }
}

void PhysicsWorld::setDrag(BodyId id, float drag) {
    Body* body = find(id);
    if (body == nullptr) {
        return;
    }
    body->drag = std::max(0.0f, drag);
    // Removing it first keeps a body from being listed twice, which would apply its drag twice in
    // a tick.
    std::erase(dragged_, body);
    if (body->type == BodyType::Dynamic && body->drag > 0) {
        dragged_.push_back(body);
    }
}

Vec3 PhysicsWorld::velocity(BodyId id) const {
    const Body* body = find(id);
    return body != nullptr ? fromBt(body->rigid->getLinearVelocity()) : Vec3{};
}

void PhysicsWorld::setVelocity(BodyId id, Vec3 velocity) {
    Body* body = find(id);
    // The velocity of other types is not set from here: a kinematic body gets its own from its
    // change of pose.
    if (body == nullptr || body->type != BodyType::Dynamic) {
        return;
    }
    body->rigid->setLinearVelocity(toBt(velocity));
    body->rigid->activate(true);
}

// For a mass of 2, a value of 10 and a step of 0.02, the speed changes by 0.1 with Force, 0.2 with
// Acceleration, 5 with Impulse and 10 with VelocityChange. The first two build up until the next
// step uses them; the others act at once.
void PhysicsWorld::addForce(BodyId id, Vec3 force, ForceMode mode) {
    Body* body = find(id);
    if (body == nullptr || body->type != BodyType::Dynamic) {
        return;
    }
    btRigidBody& rb = *body->rigid;
    switch (mode) {
        case ForceMode::Force:
            rb.applyCentralForce(toBt(force));
            break;
        case ForceMode::Acceleration:
            rb.applyCentralForce(toBt(force * body->mass));
            break;
        case ForceMode::Impulse:
            rb.applyCentralImpulse(toBt(force));
            break;
        case ForceMode::VelocityChange:
            rb.setLinearVelocity(rb.getLinearVelocity() + toBt(force));
            break;
    }
    rb.activate(true);
}

// Bullet calls a plain function, so the object comes back from the user info that build stored. It
// runs before the tick's forces change the velocities.
void PhysicsWorld::preTick(btDynamicsWorld* world, float dt) {
    static_cast<PhysicsWorld*>(world->getWorldUserInfo())->applyDrag(dt);
}

void PhysicsWorld::applyDrag(float dt) {
    for (Body* body : dragged_) {
        // Drag 2 over 0.02 keeps 0.96 of the velocity. Drag 60 would give -0.2 and turn the body
        // round, so the factor stops at 0.
        const float keep = std::max(0.0f, 1.0f - body->drag * dt);
        body->rigid->setLinearVelocity(body->rigid->getLinearVelocity() * keep);
    }
}

void PhysicsWorld::step(float dt) {
    // Cleared even when the step is refused, so the events belong to the latest call.
    events_.clear();
    if (!(dt > 0)) {
        return;
    }
    // One internal step of exactly dt: the engine already runs a fixed step.
    world_->stepSimulation(dt, 0);
    collectEvents();
}

// Builds the next set of touching pairs from Bullet's manifolds and makes an event for each pair
// that was not in the previous set.
void PhysicsWorld::collectEvents() {
    touchingNext_.clear();
    const int manifolds = dispatcher_->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const int count = m->getNumContacts();
        if (count == 0) {
            continue;
        }
        const Body* a = bodyOf(m->getBody0());
        const Body* b = bodyOf(m->getBody1());
        if (a == nullptr || b == nullptr) {
            continue;
        }
        const std::uint64_t key = pairKey(a->id, b->id);
        const bool was = std::binary_search(touching_.begin(), touching_.end(), key);
        // Penetration is a negative distance, so the smallest one is the deepest; that point
        // decides entry and supplies the event's point and normal.
        int deepest = 0;
        for (int c = 1; c < count; ++c) {
            if (m->getContactPoint(c).getDistance() < m->getContactPoint(deepest).getDistance()) {
                deepest = c;
            }
        }
        const btManifoldPoint& point = m->getContactPoint(deepest);
        // The limit holds for new pairs alone. A gap of 0.015 does not start a contact, but a pair
        // that already touches stays in the set at that gap.
        if (!was && point.getDistance() > kEnterDistance) {
            continue;
        }
        touchingNext_.push_back(key);
        if (was) {
            continue;
        }
        BodyPairEvent e;
        e.kind =
            a->trigger || b->trigger ? BodyPairEvent::Kind::Trigger : BodyPairEvent::Kind::Contact;
        e.a = a->id;
        e.b = b->id;
        e.point = fromBt(point.getPositionWorldOnB());
        e.normal = fromBt(point.m_normalWorldOnB);
        // These are the velocities the solver left after the step, as the first body moves
        // relative to the second.
        e.relativeVelocity =
            fromBt(a->rigid->getLinearVelocity()) - fromBt(b->rigid->getLinearVelocity());
        // Bullet's order of the two bodies is arbitrary, so the older one is made a. The swap
        // flips the signs and takes the point on the other surface: the point still lies on b, and
        // the normal still runs from b towards a.
        if (e.a > e.b) {
            std::swap(e.a, e.b);
            e.point = fromBt(point.getPositionWorldOnA());
            e.normal = -e.normal;
            e.relativeVelocity = -e.relativeVelocity;
        }
        events_.push_back(e);
    }
    // The next step's binary search needs sorted keys, and two manifolds of one pair may have
    // added the same key twice.
    std::sort(touchingNext_.begin(), touchingNext_.end());
    touchingNext_.erase(std::unique(touchingNext_.begin(), touchingNext_.end()),
                        touchingNext_.end());
    touching_.swap(touchingNext_);
    // Creation order, each pair once even when Bullet keeps two manifolds for it.
    std::sort(events_.begin(), events_.end(), [](const BodyPairEvent& x, const BodyPairEvent& y) {
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    events_.erase(std::unique(events_.begin(), events_.end(),
                              [](const BodyPairEvent& x, const BodyPairEvent& y) {
                                  return x.a == y.a && x.b == y.b;
                              }),
                  events_.end());
}

// The direction may have any length that is not nearly zero; it is scaled to unit length here, so
// the reported distance is in world units.
std::optional<RayHit> PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance) const {
    const float dirLength = direction.length();
    if (dirLength < 1e-6f || !(maxDistance > 0) || bodies_.empty()) {
        return std::nullopt;
    }
    const Vec3 dir = direction / dirLength;
    float length = maxDistance;
    if (!std::isfinite(length)) {
        btVector3 lo, hi;
        broadphase_->getBroadphaseAabb(lo, hi);
        float farthest = 0;
        for (int i = 0; i < 8; ++i) {
            // The three lowest bits of i choose the low or high side per axis, so the loop visits
            // the eight corners of the broadphase's bounds; i = 5 takes high x, low y and high z.
            const Vec3 corner{(i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(),
                              (i & 4) ? hi.z() : lo.z()};
            farthest = std::max(farthest, Vec3::distance(origin, corner));
        }
        // One unit past the farthest corner lets the ray reach everything within the bounds: a
        // corner 50 away gives a length of 51.
        length = std::clamp(farthest + 1.0f, 1.0f, kLongestRay);
    }
    ExactRayCallback callback(origin, dir, length);
    world_->rayTest(toBt(origin), toBt(origin + dir * length), callback);
    if (callback.best.body == kNoBody) {
        return std::nullopt;
    }
    return callback.best;
}

// Appends to out, whose earlier contents are neither sorted nor checked for duplicates. Although
// const, it changes the shared probe, so two calls must not run at the same time.
void PhysicsWorld::overlapSphere(Vec3 center, float radius, std::vector<BodyId>& out) const {
    if (!(radius > 0) || bodies_.empty()) {
        return;
    }
    probeShape_->setUnscaledRadius(radius);
    probe_->setWorldTransform(btTransform(btQuaternion::getIdentity(), toBt(center)));
    const std::size_t first = out.size();
    OverlapCallback callback(probe_.get(), &out);
    world_->contactTest(probe_.get(), callback);
    std::sort(out.begin() + std::ptrdiff_t(first), out.end());
    out.erase(std::unique(out.begin() + std::ptrdiff_t(first), out.end()), out.end());
}

}  // namespace tarn

/*
 * Keeps the physics world in step with the scene and passes its results back. Component notices
 * maintain one Entry per object, whose bodies are built lazily when syncTransforms() finds the
 * entry dirty or its object changed. A step pushes scene changes into the world, simulates, copies
 * dynamic poses back to the objects and then runs the contact and trigger hooks. Queries and
 * pushes sync first as well, so they see what scripts have just moved. Each body's user pointer is
 * a Collider, which is how events and hits find their way back to objects.
 */
#include "platform/physics/Physics.h"

#include <algorithm>

#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"

namespace tarn {

// One object's share of the world: a single body for all its solid colliders together and one body
// per trigger. entries_ owns it through a unique_ptr, so the raw pointers in byObject_ stay valid
// when the vector grows.
struct Physics::Entry {
    Object* object = nullptr;
    Rigidbody* rigidbody = nullptr;
    std::vector<Collider*> colliders;
    BodyId solid = kNoBody;
    std::vector<BodyId> triggers;
    bool dirty = true;
    // Records that the object was active at the last build, even if that made no body, for
    // instance for a Rigidbody without colliders.
    bool built = false;
    std::uint64_t syncedAt = 0;  // the object's change clock when last synced
    bool removed = false;
    // What the bodies were last given or gave back, to notice scripts moving the object.
    Vec3 position;
    Quat rotation;
    Vec3 scale = Vec3::one();
    // The rigidbody settings the body has.
    BodyType type = BodyType::Static;
    float mass = 1;
    float drag = 0;
    bool useGravity = true;
};

// An event with its body ids already resolved to components. Normal and relative velocity are as
// side a sees them; dispatch() negates them for b.
struct Physics::Pending {
    BodyPairEvent::Kind kind;
    Collider* a;
    Collider* b;
    Rigidbody* rigidA;
    Rigidbody* rigidB;
    Vec3 point;
    Vec3 normal;
    Vec3 relativeVelocity;
};

namespace {

// Asks about the object, not the component's enabled state, so disabled components still receive
// hooks.
bool alive(const Component& c) {
    return !c.object().isDestroyed();
}

bool colliderOn(const Collider& c) {
    return c.enabled() && c.object().activeInHierarchy();
}

BodyType typeOf(const Rigidbody* rb) {
    if (rb == nullptr) {
        return BodyType::Static;
    }
    return rb->isKinematic ? BodyType::Kinematic : BodyType::Dynamic;
}

}  // namespace

Physics::Physics(Engine& engine) : engine_(engine) {}

Physics::~Physics() = default;

void installPhysics(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    registry.add<BoxCollider>("BoxCollider");
    registry.add<SphereCollider>("SphereCollider");
    registry.add<CapsuleCollider>("CapsuleCollider");
    registry.add<MeshCollider>("MeshCollider");
    registry.add<TerrainCollider>("TerrainCollider");
    registry.add<Rigidbody>("Rigidbody");
    Physics::of(engine);
}

Physics& Physics::of(Engine& engine) {
    if (auto* physics = engine.system<Physics>()) {
        return *physics;
    }
    auto made = std::make_unique<Physics>(engine);
    // The reference is taken before the move; it stays valid because moving a unique_ptr leaves
    // the object where it is.
    Physics& ref = *made;
    engine.addSystem(std::move(made));
    return ref;
}

Physics::Entry* Physics::entryFor(Object& object, bool create) {
    const auto it = byObject_.find(&object);
    if (it != byObject_.end()) {
        return it->second;
    }
    if (!create) {
        return nullptr;
    }
    auto entry = std::make_unique<Entry>();
    entry->object = &object;
    Entry* raw = entry.get();
    entries_.push_back(std::move(entry));
    byObject_[&object] = raw;
    return raw;
}

void Physics::componentAdded(Component& component) {
    if (auto* collider = dynamic_cast<Collider*>(&component)) {
        Entry& entry = *entryFor(collider->object(), true);
        entry.colliders.push_back(collider);
        // Only marks the entry: the body is made at the next sync, so several components added in
        // a row cost one build.
        entry.dirty = true;
    } else if (auto* rb = dynamic_cast<Rigidbody*>(&component)) {
        Entry& entry = *entryFor(rb->object(), true);
        entry.rigidbody = rb;
        entry.dirty = true;
    }
}

void Physics::componentRemoved(Component& component) {
    auto* collider = dynamic_cast<Collider*>(&component);
    auto* rb = dynamic_cast<Rigidbody*>(&component);
    if (collider == nullptr && rb == nullptr) {
        return;
    }
    Entry* entry = entryFor(component.object(), false);
    if (entry == nullptr) {
        return;
    }
    // The bodies go at once, so that no later event or query reports a dead collider.
    dropBodies(*entry);
    if (collider != nullptr) {
        std::erase(entry->colliders, collider);
    }
    // The entry holds the Rigidbody added last, so removing another one must not clear it.
    if (rb != nullptr && entry->rigidbody == rb) {
        entry->rigidbody = nullptr;
    }
    entry->dirty = true;
    if (entry->colliders.empty() && entry->rigidbody == nullptr) {
        // The map forgets the object at once, so a component added later starts a new entry. The
        // old one stays in entries_, flagged, until eraseDead() runs outside the loops over that
        // vector.
        byObject_.erase(entry->object);
        entry->removed = true;
        anyErased_ = true;
    }
}

void Physics::eraseDead() {
    if (anyErased_) {
        std::erase_if(entries_, [](const auto& e) { return e->removed; });
        anyErased_ = false;
    }
}

void Physics::dropBodies(Entry& entry) {
    // Colliders lose their ids together with the bodies, since body_ is what syncEntry() and
    // overlapSphere() compare against.
    for (Collider* c : entry.colliders) {
        c->body_ = kNoBody;
    }
    if (entry.solid != kNoBody) {
        world_.destroyBody(entry.solid);
        entry.solid = kNoBody;
    }
    for (const BodyId id : entry.triggers) {
        world_.destroyBody(id);
    }
    entry.triggers.clear();
    entry.built = false;
}

void Physics::build(Entry& entry) {
    dropBodies(entry);
    // Cleared even when the object is inactive and nothing gets built. Its later activation is
    // noticed in syncEntry(), where `on` then differs from `built`.
    entry.dirty = false;
    Object& object = *entry.object;
    if (object.isDestroyed() || !object.activeInHierarchy()) {
        return;
    }
    entry.built = true;
    // Pose, scale and settings are recorded as given to the bodies; later syncs compare with these
    // values to find what has changed.
    entry.position = object.position();
    entry.rotation = object.rotation();
    entry.scale = object.lossyScale();
    const Rigidbody* rb = entry.rigidbody;
    entry.type = typeOf(rb);
    entry.mass = rb ? rb->mass : 1.0f;
    entry.drag = rb ? rb->drag : 0.0f;
    entry.useGravity = rb ? rb->useGravity : true;

    BodyDesc solid;
    solid.type = entry.type;
    solid.position = entry.position;
    solid.rotation = entry.rotation;
    if (rb != nullptr) {
        solid.mass = rb->mass;
        solid.drag = rb->drag;
        solid.angularDrag = rb->angularDrag;
        solid.useGravity = rb->useGravity;
        solid.freezeRotation = rb->freezeRotation;
    }
    std::vector<Collider*> solids;
    for (Collider* c : entry.colliders) {
        if (!colliderOn(*c)) {
            continue;
        }
        if (c->isTrigger) {
            BodyDesc zone;
            // A zone on a moving object follows it; it pushes nothing either way.
            zone.type = entry.type == BodyType::Static ? BodyType::Static : BodyType::Kinematic;
            zone.position = entry.position;
            zone.rotation = entry.rotation;
            zone.isTrigger = true;
            zone.shapes = {c->shape(entry.scale)};
            zone.user = c;
            c->body_ = world_.createBody(zone);
            entry.triggers.push_back(c->body_);
        } else {
            // Solid shapes gather in one description, so a box and a sphere on the same object
            // move as one body.
            solid.shapes.push_back(c->shape(entry.scale));
            solids.push_back(c);
        }
    }
    if (!solids.empty()) {
        // A body has room for one user, so the first enabled solid collider stands for all of them
        // in events and raycasts. Only overlapSphere() expands the body into its individual
        // colliders again.
        solid.user = solids.front();
        entry.solid = world_.createBody(solid);
        for (Collider* c : solids) {
            c->body_ = entry.solid;
        }
    }
}

void Physics::refresh(Object& object) {
    if (Entry* entry = entryFor(object, false)) {
        build(*entry);
    }
}

bool Physics::settingsKept(const Entry& entry) {
    const Rigidbody& rb = *entry.rigidbody;
    // Needs a Rigidbody, which the caller checks. Without a solid body there is nothing to update,
    // so the settings count as kept.
    return entry.solid == kNoBody || (typeOf(&rb) == entry.type && rb.mass == entry.mass &&
                                      rb.drag == entry.drag && rb.useGravity == entry.useGravity);
}

void Physics::applySettings(Entry& entry) {
    const Rigidbody* rb = entry.rigidbody;
    if (rb == nullptr || entry.solid == kNoBody) {
        return;
    }
    const BodyType type = typeOf(rb);
    // Each setting is sent only when it differs from the recorded value, and the record is updated
    // along with it. That avoids a rebuild, which would replace the body.
    if (type != entry.type) {
        world_.setType(entry.solid, type);
        for (const BodyId zone : entry.triggers) {
            world_.setType(zone, BodyType::Kinematic);
        }
        entry.type = type;
    }
    if (rb->mass != entry.mass) {
        world_.setMass(entry.solid, rb->mass);
        entry.mass = rb->mass;
    }
    if (rb->drag != entry.drag) {
        world_.setDrag(entry.solid, rb->drag);
        entry.drag = rb->drag;
    }
    if (rb->useGravity != entry.useGravity) {
        world_.setUseGravity(entry.solid, rb->useGravity);
        entry.useGravity = rb->useGravity;
    }
}

void Physics::syncEntry(Entry& entry) {
    Object& object = *entry.object;
    // Bodies whose object and parents have not changed since the last look keep their pose,
    // activity and shapes (the city's walls, ground and towers, and projectiles between steps);
    // only a rigidbody's settings, plain fields, may have changed.
    if (!entry.dirty && !object.changedSince(entry.syncedAt)) {
        if (entry.built) {
            applySettings(entry);
        }
        return;
    }
    // Taken before the object is read, so this pass accounts for changes up to now and later ones
    // show up at the next sync.
    entry.syncedAt = Object::changeClock();
    const bool on = !object.isDestroyed() && object.activeInHierarchy();
    // Covers activation, deactivation and destruction as well: build() drops the bodies first and
    // makes new ones only for an active object.
    if (entry.dirty || on != entry.built) {
        build(entry);
        return;
    }
    if (!entry.built) {
        return;
    }
    for (Collider* c : entry.colliders) {
        // A collider switched off or on since the body was made.
        if (colliderOn(*c) != (c->body_ != kNoBody)) {
            build(entry);
            return;
        }
    }
    const Vec3 scale = object.lossyScale();
    // Shapes have the scale worked into them, so a new scale needs new bodies, whereas a move only
    // needs setPose() below.
    if (!(scale == entry.scale)) {
        build(entry);
        return;
    }
    applySettings(entry);
    const Vec3 position = object.position();
    const Quat rotation = object.rotation();
    // An object can count as changed while its pose is the same, after a step's write-back for
    // example. Stopping here spares the body a needless setPose().
    if (position == entry.position && rotation == entry.rotation) {
        return;
    }
    entry.position = position;
    entry.rotation = rotation;
    // Solid body and zones share the object's pose; each collider's offset is already part of its
    // shape.
    if (entry.solid != kNoBody) {
        world_.setPose(entry.solid, position, rotation);
    }
    for (const BodyId zone : entry.triggers) {
        world_.setPose(zone, position, rotation);
    }
}

void Physics::syncTransforms() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = *entries_[i];
        if (entry.removed) {
            continue;
        }
        // Most entries, most of the time: nothing changed (see syncEntry).
        if (!entry.dirty && !entry.object->changedSince(entry.syncedAt) &&
            (!entry.built || entry.rigidbody == nullptr || settingsKept(entry))) {
            continue;
        }
        syncEntry(entry);
    }
    // Removal waits until the loop has ended, because erasing inside it would shift the entries
    // still to be visited.
    eraseDead();
}

void Physics::writeBack() {
    for (const auto& e : entries_) {
        Entry& entry = *e;
        // Static and kinematic bodies are led by their objects, so only dynamic ones report a pose
        // back.
        if (entry.removed || entry.solid == kNoBody || entry.type != BodyType::Dynamic) {
            continue;
        }
        Object& object = *entry.object;
        object.setPosition(world_.position(entry.solid));
        // With frozen rotation the object keeps the rotation that scripts gave it.
        if (entry.rigidbody == nullptr || !entry.rigidbody->freezeRotation) {
            object.setRotation(world_.rotation(entry.solid));
        }
        // Read back from the object instead of copied from the body, so that syncEntry() later
        // compares with exactly what the object reports.
        entry.position = object.position();
        entry.rotation = object.rotation();
        // Zones are kinematic bodies of their own that the simulation does not carry along, so
        // they are placed again where the solid body ended.
        for (const BodyId zone : entry.triggers) {
            world_.setPose(zone, entry.position, entry.rotation);
        }
        // The object now stands where its body does, and nothing else of it changed since the
        // sync that began the step.
        entry.syncedAt = Object::changeClock();
    }
}

void Physics::sceneActivating() {
    // Objects kept across loads may still hold bodies; then the simulation goes on as it is.
    eraseDead();
    world_.restart();
}

void Physics::physicsStep(float step) {
    // The order matters: the world must have the scripts' latest moves before it steps, and the
    // new poses must be on the objects before hooks read them.
    syncTransforms();
    world_.step(step);
    writeBack();
    dispatch();
    eraseDead();
}

void Physics::dispatch() {
    const auto events = world_.events();
    if (events.empty()) {
        return;
    }
    // Resolved before any hook runs: a hook may destroy either side, whose components stay
    // readable until the end of the frame.
    pending_.clear();
    for (const BodyPairEvent& e : events) {
        auto* a = static_cast<Collider*>(world_.user(e.a));
        auto* b = static_cast<Collider*>(world_.user(e.b));
        if (a == nullptr || b == nullptr) {
            continue;
        }
        pending_.push_back({e.kind, a, b, a->attachedRigidbody(), b->attachedRigidbody(), e.point,
                            e.normal, e.relativeVelocity});
    }
    // The hooks run over a local list, so a dispatch started from within one would fill pending_
    // without disturbing this loop.
    std::vector<Pending> batch;
    batch.swap(pending_);
    for (const Pending& p : batch) {
        for (int side = 0; side < 2; ++side) {
            Collider* self = side == 0 ? p.a : p.b;
            Collider* other = side == 0 ? p.b : p.a;
            Object& object = self->object();
            // Checked for each side of each event: if a's hook destroys b, b's own hooks are
            // skipped, while a later event still tells other objects about b.
            if (object.isDestroyed()) {
                continue;
            }
            // The components as they are now: a hook may add more. Read by index, as the list
            // is shared and only ever grows past this side's part while the hooks run.
            const std::size_t first = receivers_.size();
            for (const auto& c : object.components()) {
                receivers_.push_back(c.get());
            }
            const std::size_t last = receivers_.size();
            if (p.kind == BodyPairEvent::Kind::Contact) {
                Contact contact;
                contact.collider = other;
                contact.object = &other->object();
                // Each side receives the other's Rigidbody and vectors from its own point of view:
                // a normal of (0, 1, 0) for a reaches b as (0, -1, 0).
                contact.rigidbody = side == 0 ? p.rigidB : p.rigidA;
                contact.point = p.point;
                contact.normal = side == 0 ? p.normal : -p.normal;
                contact.relativeVelocity = side == 0 ? p.relativeVelocity : -p.relativeVelocity;
                for (std::size_t i = first; i < last; ++i) {
                    Component* c = receivers_[i];
                    // Tested before every call, since the previous receiver may have destroyed the
                    // object they share.
                    if (alive(*c)) {
                        c->contactEntered(contact);
                    }
                }
            } else {
                for (std::size_t i = first; i < last; ++i) {
                    Component* c = receivers_[i];
                    if (alive(*c)) {
                        c->triggerEntered(*other);
                    }
                }
            }
            // Cuts the shared list back to its length before this side, which leaves an outer
            // dispatch's receivers untouched.
            receivers_.resize(first);
        }
    }
    batch.clear();
    if (pending_.empty()) {
        pending_.swap(batch);  // keep the capacity
    }
}

std::optional<RaycastHit> Physics::raycast(Vec3 origin, Vec3 direction, float maxDistance) {
    // Without this the ray would meet objects where they stood at the last sync.
    syncTransforms();
    const auto hit = world_.raycast(origin, direction, maxDistance);
    if (!hit) {
        return std::nullopt;
    }
    auto* collider = static_cast<Collider*>(world_.user(hit->body));
    if (collider == nullptr) {
        return std::nullopt;
    }
    RaycastHit out;
    out.collider = collider;
    out.object = &collider->object();
    out.rigidbody = collider->attachedRigidbody();
    out.point = hit->point;
    out.normal = hit->normal;
    out.distance = hit->distance;
    return out;
}

std::vector<Collider*> Physics::overlapSphere(Vec3 center, float radius) {
    syncTransforms();
    std::vector<BodyId> ids;
    world_.overlapSphere(center, radius, ids);
    std::vector<Collider*> out;
    for (const BodyId id : ids) {
        auto* first = static_cast<Collider*>(world_.user(id));
        if (first == nullptr) {
            continue;
        }
        // Every solid collider of the body, in the order they were added to the object.
        if (const Entry* entry = entryFor(first->object(), false)) {
            for (Collider* c : entry->colliders) {
                // Comparing ids picks out what belongs to this body: three solid colliders all
                // hold its id and are all returned, while the object's triggers and disabled
                // colliders do not match.
                if (c->body_ == id) {
                    out.push_back(c);
                }
            }
        }
    }
    return out;
}

void Physics::addForce(Rigidbody& body, Vec3 force, ForceMode mode) {
    // Also builds the body of a Rigidbody added moments ago, so a force applied in the same frame
    // takes hold. Without a solid body the call does nothing.
    syncTransforms();
    if (const Entry* entry = entryFor(body.object(), false); entry && entry->solid != kNoBody) {
        world_.addForce(entry->solid, force, mode);
    }
}

Vec3 Physics::velocity(const Rigidbody& body) {
    // Reads the body as it stands, with no sync first; an object without a solid body gives zero.
    const Entry* entry = entryFor(body.object(), false);
    return entry && entry->solid != kNoBody ? world_.velocity(entry->solid) : Vec3{};
}

void Physics::setVelocity(Rigidbody& body, Vec3 velocity) {
    // The sync comes before the write because a rebuild pending for this object would otherwise
    // replace the body and lose the velocity just set.
    syncTransforms();
    if (const Entry* entry = entryFor(body.object(), false); entry && entry->solid != kNoBody) {
        world_.setVelocity(entry->solid, velocity);
    }
}

}  // namespace tarn

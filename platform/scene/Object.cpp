/*
 * Implements a node of the scene tree: its pose, names, place among parents and children, and
 * components. A parent owns its children through shared pointers, while the engine hands over and
 * takes back the roots. Poses are stored relative to the parent, and world values are computed by
 * walking up the parents at each read, so moving a parent needs no update of its children. Setters
 * for pose, active state and parent call touch(), and name and tag changes are passed to the
 * engine's indexes.
 */
#include "platform/scene/Object.h"

#include "platform/scene/Component.h"
#include "platform/scene/Engine.h"

namespace tarn {

bool isAlive(const Object& object) {
    return !object.isDestroyed();
}

Object::Object(Engine& engine, std::int32_t id, std::string name, PassKey)
    : engine_(&engine), id_(id), name_(std::move(name)) {}

Object::~Object() = default;

void Object::setName(std::string name) {
    std::string old = std::move(name_);
    name_ = std::move(name);
    // The engine is told after the change, so it sees the new name on the object and gets the old
    // one separately.
    engine_->indexName(*this, old);
}

void Object::setTag(std::string tag) {
    std::string old = std::move(tag_);
    tag_ = std::move(tag);
    engine_->indexTag(*this, old);
}

bool Object::activeInHierarchy() const {
    // One inactive or destroyed ancestor is enough to switch off the whole subtree. The template
    // flag is read from this object alone.
    for (const Object* o = this; o != nullptr; o = o->parent_) {
        if (!o->active_ || o->destroyed_) {
            return false;
        }
    }
    return !template_;
}

void Object::setActive(bool active) {
    active_ = active;
    touch();
}

Vec3 Object::position() const {
    if (!parent_) {
        return localPosition_;
    }
    return parent_->transformPoint(localPosition_);
}

void Object::setPosition(Vec3 position) {
    localPosition_ = parent_ ? parent_->inverseTransformPoint(position) : position;
    touch();
}

Quat Object::rotation() const {
    return parent_ ? (parent_->rotation() * localRotation_).normalized() : localRotation_;
}

void Object::setRotation(Quat rotation) {
    // Solves parent * local = world for local; normalizing keeps rounding from building up, since
    // inverse() needs unit length.
    localRotation_ = (parent_ ? parent_->rotation().inverse() * rotation : rotation).normalized();
    touch();
}

Vec3 Object::lossyScale() const {
    // Multiplies the scales axis by axis and ignores the rotations in between.
    return parent_ ? Vec3::scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Object::lookAt(Vec3 target, Vec3 worldUp) {
    const Vec3 direction = target - position();
    // A target at the object's own position gives no direction, so the rotation stays as it is.
    if (direction.lengthSquared() > 1e-12f) {
        setRotation(Quat::lookRotation(direction, worldUp));
    }
}

void Object::rotate(Vec3 eulerDegrees) {
    // Multiplying on the right turns the object about its own axes, not its parent's.
    localRotation_ = (localRotation_ * Quat::euler(eulerDegrees)).normalized();
    touch();
}

Vec3 Object::transformPoint(Vec3 local) const {
    const Vec3 p = position();
    // Scale, then rotate, then move; inverseTransformPoint() undoes these in reverse. At x = 10
    // with scale 2 and no rotation, local x = 1 becomes 12, and (12 - 10) / 2 gives 1 again.
    return p + rotation() * Vec3::scale(lossyScale(), local);
}

Vec3 Object::inverseTransformPoint(Vec3 world) const {
    const Vec3 s = lossyScale();
    const Vec3 local = rotation().inverse() * (world - position());
    // An axis scaled to zero has lost its coordinate, so 0 is returned instead of infinity.
    auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
    return {div(local.x, s.x), div(local.y, s.y), div(local.z, s.z)};
}

// Null makes the object a root. Without keepWorldPose the local values stay, so the object moves
// along with its new parent.
void Object::setParent(Object* parent, bool keepWorldPose) {
    if (parent == parent_ || parent == this) {
        return;
    }
    for (const Object* p = parent; p != nullptr; p = p->parent_) {
        if (p == this) {
            return;  // would make a cycle
        }
    }
    // Must be read before parent_ changes, because both are computed through the old parent.
    const Vec3 worldPosition = position();
    const Quat worldRotation = rotation();
    std::shared_ptr<Object> self;
    if (parent_) {
        auto& siblings = parent_->children_;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it->get() == this) {
                // Take over ownership before erasing the entry, or the erase could destroy this
                // object in the middle of the call.
                self = std::move(*it);
                siblings.erase(it);
                break;
            }
        }
    } else {
        self = engine_->releaseRoot(*this);
    }
    // No owner was found; parent_ is still unchanged at this point.
    if (!self) {
        return;
    }
    parent_ = parent;
    touch();
    if (parent) {
        parent->children_.push_back(std::move(self));
        sceneGeneration_ = parent->sceneGeneration_;
    } else {
        engine_->adoptRoot(std::move(self));
    }
    // The setters convert through the new parent_, so this comes last. Scale is not compensated,
    // and lossyScale() may change.
    if (keepWorldPose) {
        setPosition(worldPosition);
        setRotation(worldRotation);
    }
}

Object* Object::child(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

Object* Object::findChild(std::string_view nameOrPath) const {
    const Object* current = this;
    while (!nameOrPath.empty()) {
        const auto slash = nameOrPath.find('/');
        const std::string_view name = nameOrPath.substr(0, slash);
        const Object* next = nullptr;
        // The first living child of that name wins, and a later failure does not come back to try
        // a namesake. "A/B" looks for B among the children of A alone.
        for (const auto& c : current->children_) {
            if (!c->destroyed_ && c->name_ == name) {
                next = c.get();
                break;
            }
        }
        if (!next) {
            return nullptr;
        }
        current = next;
        nameOrPath =
            slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
    }
    // Only an empty path leaves current at this object, and that counts as not found.
    return current == this ? nullptr : const_cast<Object*>(current);
}

std::string Object::path() const {
    if (!parent_) {
        // The root's own template flag decides the prefix for everything below it.
        return (template_ ? "@" : "/") + name_;
    }
    return parent_->path() + "/" + name_;
}

Component& Object::attach(std::unique_ptr<Component> component) {
    Component& added = *component;
    // The owner is set and the component stored before the engine hears of it, so it can already
    // be reached from its object.
    added.object_ = this;
    components_.push_back(std::move(component));
    engine_->componentAttached(added);
    return added;
}

Component* Object::getComponent(std::string_view className) const {
    for (const auto& component : components_) {
        // Names must match exactly; of several components with one class name, the first attached
        // is returned.
        if (component->className() == className) {
            return component.get();
        }
    }
    return nullptr;
}

}  // namespace tarn

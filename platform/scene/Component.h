#pragma once

// Component: the base of every script class. The engine calls its hooks; the class binds its
// fields by the names of scene data so that scene data fills them and clones copy them.

#include <string>

#include "platform/scene/Fields.h"
#include "platform/scene/Object.h"

namespace tarn {

class Engine;
class Routine;
class Collider;
struct Contact;

class Component : public Reflected {
  public:
    Component() = default;
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Object& object() const { return *object_; }
    Engine& engine() const;
    // The name the class registered under ("" for a class that never registered).
    const std::string& className() const { return className_; }

    bool enabled() const { return enabled_; }
    // A collider switched on or off changes its object's body: the object takes a new stamp.
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        if (object_ != nullptr) {
            object_->touch();
        }
    }
    bool started() const { return started_; }
    // Enabled, and its object active in the hierarchy and alive.
    bool isActiveAndEnabled() const;

    // Hooks. `created` runs when the object is instantiated (with its scene, or as a clone),
    // before any start of that scene; `start` once, before the first step, when the object is
    // active in the hierarchy; `destroyed` when the object is destroyed.
    virtual void created() {}
    virtual void start() {}
    virtual void frame() {}
    virtual void physicsStep() {}
    virtual void contactEntered(const Contact& contact) { (void)contact; }
    virtual void triggerEntered(Collider& other) { (void)other; }
    virtual void destroyed() {}

    void fields(FieldVisitor& visitor) override { (void)visitor; }

    // Starts a step routine owned by this component: it runs at once up to its first wait and
    // ends with the component.
    void startRoutine(Routine routine);
    void stopAllRoutines();

  private:
    friend class Engine;
    friend class Object;
    friend class Scheduler;
    friend class ComponentRegistry;
    Object* object_ = nullptr;
    std::string className_;
    // False when the class is known to keep the base's empty hook: the engine skips the call.
    bool hasFrameHook_ = true;
    bool hasPhysicsStepHook_ = true;
    bool enabled_ = true;
    bool started_ = false;
    bool createdCalled_ = false;
    bool dead_ = false;
    int routineCount_ = 0;
};

}  // namespace tarn

#pragma once

// A world service that the frame loop drives: physics, navigation, rendering. The engine core
// knows them only through this seam, so it builds and runs without any of them.

namespace tarn {

class Component;

class System {
  public:
    virtual ~System() = default;
    // A component was created (after its fields were filled) or is about to be destroyed.
    virtual void componentAdded(Component& component) { (void)component; }
    virtual void componentRemoved(Component& component) { (void)component; }
    // Once per fixed step, after the components' physics-step hooks: simulate, then report
    // contacts and trigger entries.
    virtual void physicsStep(float step) { (void)step; }
    // Once per frame, after the components' frame hooks (navigation agents move here).
    virtual void frame(float deltaTime) { (void)deltaTime; }
    // A scene is about to be built: the old scene's objects are gone.
    virtual void sceneActivating() {}
    // A scene's objects have all been created (the navigation mesh is built here).
    virtual void sceneStarted() {}
    // Windowed runs only: draw the frame.
    virtual void render() {}
};

}  // namespace tarn

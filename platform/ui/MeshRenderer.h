#pragma once

// MeshRenderer: what a renderer needs to draw an object, as scene data: a primitive shape, its
// size in the object's frame (scaled with the object) and its colour. Headless runs keep it and
// draw nothing; the object's renderer flag (Object::rendererEnabled) turns drawing on and off.

#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace tarn {

class MeshRenderer : public Component {
  public:
    enum class Primitive { Box, Sphere, Capsule, Cylinder, Plane };

    // "box", "sphere", "capsule", "cylinder" or "plane".
    std::string primitive = "box";
    // Box: edge lengths. Sphere: diameter in x. Capsule and cylinder: diameter in x, height in y,
    // upright along the object's y axis. Plane: extent in x and z, facing up.
    Vec3 size = Vec3::one();
    Vec3 center;                   // offset in the object's frame
    Vec3 color{0.8f, 0.8f, 0.8f};  // as shown on screen (sRGB), 0 to 1
    float alpha = 1.0f;
    bool unlit = false;  // effects (muzzle flashes, explosions) glow rather than take the light

    void fields(FieldVisitor& v) override;
    // The primitive as an enumeration; an unknown name reads as a box.
    Primitive shape() const;
};

// Camera: the scene's point of view, on the object whose transform places it (the renderer
// looks along the object's forward direction). The first active camera draws the scene.
class Camera : public Component {
  public:
    float fieldOfView = 60.0f;  // vertical, in degrees
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    Vec3 background{0.55f, 0.72f, 0.9f};  // sRGB
    // The object that must stay in sight: shapes between the camera and it are drawn
    // see-through (platform/ui/Sightline.h). None by default.
    Ref<Object> focus;

    void fields(FieldVisitor& v) override;
};

// DirectionalLight: sunlight along the object's forward direction, with an ambient term.
class DirectionalLight : public Component {
  public:
    Vec3 color{1.0f, 0.97f, 0.9f};
    float intensity = 1.0f;
    Vec3 ambient{0.35f, 0.38f, 0.42f};

    void fields(FieldVisitor& v) override;
};

}  // namespace tarn

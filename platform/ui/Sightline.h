#pragma once

// Sightline: what the scene's camera sees, worked out from the MeshRenderer data alone, so that
// a headless run answers as a window would. It places an object on the screen, finds the opaque
// shapes that hide it, and finds the shapes that stand between the camera and the object the
// camera follows (its `focus`): those are drawn see-through, so that walls, roofs and towers
// never hide the player. Shapes are judged by their bounds: boxes, cylinders, capsules and
// planes by their oriented box, spheres as spheres.
//
// Screen points are canvas points (1280 x 720, the widgets' canvas), from the upper left corner.

#include <string>
#include <vector>

#include "platform/scene/Math.h"

namespace tarn {

class Engine;
class Object;
class MeshRenderer;
class Camera;

inline constexpr float kScreenWidth = 1280;
inline constexpr float kScreenHeight = 720;
// The alpha of a shape drawn see-through because it stands in front of the camera's focus.
inline constexpr float kScreeningAlpha = 0.3f;

// A shape's bounds in world space.
struct ShapeBounds {
    Vec3 centre;
    Vec3 axis[3];  // unit axes of the box
    Vec3 half;     // half extents along the axes
    bool sphere = false;
    float radius = 0;
};
ShapeBounds boundsOf(const MeshRenderer& mesh);
// Where the ray (unit `direction`) first enters the bounds, or a negative number when it misses
// them within `length`. A ray that starts inside enters at 0.
float rayEntry(const ShapeBounds& bounds, Vec3 origin, Vec3 direction, float length);

// The meshes a frame would draw: active, renderer on, not templates.
void drawnMeshes(const Engine& engine, std::vector<const MeshRenderer*>& out);
// The first active camera (not a template), or null.
const Camera* sceneCamera(const Engine& engine);

struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class CameraView {
  public:
    explicit CameraView(const Camera& camera);
    Vec3 eye() const { return eye_; }
    // The screen point of a world point, and its depth along the view; false behind the camera.
    bool project(Vec3 world, Vec2& screen, float& depth) const;

  private:
    Vec3 eye_, right_, up_, forward_;
    float xScale_ = 1, yScale_ = 1, near_ = 0.3f, far_ = 1000;
};

// The sight lines from the camera to points spread over the object's shapes (its own meshes and
// its children's): the centre of their bounds and points halfway to its corners.
class Sightlines {
  public:
    Sightlines() = default;
    Sightlines(const CameraView& view, const Object& target) { aim(view, &target); }
    // Aims again (null: no lines), keeping the storage: a renderer does this every frame.
    void aim(const CameraView& view, const Object* target);
    bool empty() const { return targets_.empty(); }
    // Whether the mesh (not part of the target) crosses one of the sight lines before it ends.
    bool crosses(const MeshRenderer& mesh) const;
    // Whether every sight line is crossed by one of `occluders`.
    bool allBlocked(const std::vector<const MeshRenderer*>& occluders) const;

  private:
    Vec3 eye_;
    std::vector<Vec3> targets_;
    std::vector<const MeshRenderer*> meshes_;
    const Object* target_ = nullptr;
};

// Whether the mesh is drawn see-through because it stands between the camera and its focus.
// `focusLines` are the sight lines to the focus (empty when the camera follows nothing).
bool screensFocus(const MeshRenderer& mesh, const Sightlines& focusLines);

struct Visibility {
    bool inView = false;                // some of the object lies inside the view
    bool visible = false;               // in view, and not hidden behind opaque shapes
    ScreenRect rect;                    // its shapes' screen rectangle, cut to the screen
    std::vector<std::string> hiddenBy;  // names of the shapes that hide it, when hidden
};
// How the scene's camera sees `target`, as the window draws it: see-through shapes (their own
// alpha, or screening the camera's focus) hide nothing.
Visibility visibility(const Engine& engine, const Object& target);

}  // namespace tarn

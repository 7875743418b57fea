#pragma once

// Renderer: draws the scene's MeshRenderer data from the first active Camera, lit by the first
// active DirectionalLight (or a default sun). Each primitive is one mesh built at start-up and
// drawn instanced: one draw call per primitive and pass (opaque, then see-through), whatever the
// number of objects. The instance list keeps its storage, so a frame allocates nothing once the
// scene has been drawn.

#include <cstdint>
#include <vector>

#include "platform/desktop/Window.h"
#include "platform/ui/Sightline.h"

namespace tarn {
class Component;
class MeshRenderer;
class Camera;
class DirectionalLight;
}  // namespace tarn

namespace tarn::desktop {

struct RenderStats {
    int drawCalls = 0;
    int instances = 0;
    int screening = 0;  // shapes drawn see-through because they stand before the camera's focus
};

class Renderer {
  public:
    Renderer();  // needs the window's OpenGL context current
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void componentAdded(Component& component);
    void componentRemoved(Component& component);

    // Clears the drawable and draws the scene into `area` (drawable pixels, from the lower edge).
    void draw(const ViewRect& area, int drawableWidth, int drawableHeight);
    const RenderStats& stats() const { return stats_; }

  private:
    struct Instance {
        float model[16];
        float color[4];
        float unlit;
    };
    struct Shape {
        unsigned vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
    };
    enum ShapeKind { kBox, kSphere, kCylinder, kPlane, kShapeCount };

    void collect(const MeshRenderer& mesh, float alpha);
    void push(ShapeKind kind, const float model[16], const MeshRenderer& mesh, float alpha);
    void drawBatch(ShapeKind kind, const std::vector<Instance>& batch);
    const Camera* activeCamera() const;
    const DirectionalLight* activeLight() const;

    unsigned program_ = 0;
    unsigned instanceBuffer_ = 0;
    std::size_t instanceCapacity_ = 0;
    int viewProjLocation_ = -1, lightDirLocation_ = -1, lightColorLocation_ = -1,
        ambientLocation_ = -1;
    Shape shapes_[kShapeCount];
    std::vector<Instance> opaque_[kShapeCount];
    std::vector<Instance> seeThrough_[kShapeCount];
    std::vector<MeshRenderer*> meshes_;
    std::vector<Camera*> cameras_;
    std::vector<DirectionalLight*> lights_;
    Sightlines focusLines_;  // to the camera's focus: what crosses them is drawn see-through
    RenderStats stats_;
};

}  // namespace tarn::desktop

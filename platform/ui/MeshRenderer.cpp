/*
 * Passes the drawing data of meshes, cameras and directional lights to field visitors, and maps a
 * mesh's primitive name to its enumeration.
 */
#include "platform/ui/MeshRenderer.h"

namespace tarn {

void MeshRenderer::fields(FieldVisitor& v) {
    v("primitive", primitive);
    v("size", size);
    v("center", center);
    v("color", color);
    v("alpha", alpha);
    v("unlit", unlit);
}

// Compares the name on each call, so a changed primitive takes effect at the next one. Matching is
// case-sensitive: "Sphere" gives a box.
MeshRenderer::Primitive MeshRenderer::shape() const {
    if (primitive == "sphere") {
        return Primitive::Sphere;
    }
    if (primitive == "capsule") {
        return Primitive::Capsule;
    }
    if (primitive == "cylinder") {
        return Primitive::Cylinder;
    }
    if (primitive == "plane") {
        return Primitive::Plane;
    }
    return Primitive::Box;
}

void Camera::fields(FieldVisitor& v) {
    v("fieldOfView", fieldOfView);
    v("nearClip", nearClip);
    v("farClip", farClip);
    v("background", background);
    v("focus", focus);
}

void DirectionalLight::fields(FieldVisitor& v) {
    v("color", color);
    v("intensity", intensity);
    v("ambient", ambient);
}

}  // namespace tarn

/*
 * Decides where an object appears on the screen and what hides it, by testing rays from the
 * camera's eye against world-space bounds. visibility() runs the whole path: it finds the camera,
 * projects the corners of the target's shapes into a rectangle, gathers the drawn meshes, leaves
 * out those that cannot hide the target, and tests sight lines against the rest. CameraView does
 * the projection, while Sightlines holds the eye and the target points, which aim() must fill
 * before the tests mean anything. The bounds are worked out afresh for each test, so a moved
 * object needs no update step.
 */
#include "platform/ui/Sightline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/scene/Engine.h"
#include "platform/scene/Object.h"
#include "platform/ui/MeshRenderer.h"

namespace tarn {
namespace {

// A shape that ends this close before a sight line's end point touches the target rather than
// hiding it (a boot on the ground, a rifle in the hand).
constexpr float kTouching = 0.05f;

bool drawn(const MeshRenderer& mesh) {
    const Object& object = mesh.object();
    return !object.isTemplate() && !object.isDestroyed() && object.rendererEnabled() &&
           mesh.isActiveAndEnabled();
}

// Walks up the parent chain starting with the object itself, so an object counts as within itself.
// This keeps a target's own meshes from being taken for something in front of it.
bool within(const Object& object, const Object& root) {
    for (const Object* o = &object; o != nullptr; o = o->parent()) {
        if (o == &root) {
            return true;
        }
    }
    return false;
}

// Returning early here drops the whole subtree, so children of an inactive, destroyed or template
// object are not looked at. Meshes are appended parent first, and `out` is not cleared.
void collect(const Object& object, std::vector<const MeshRenderer*>& out) {
    if (!object.activeSelf() || object.isDestroyed() || object.isTemplate()) {
        return;
    }
    for (const auto& component : object.components()) {
        if (const auto* mesh = dynamic_cast<const MeshRenderer*>(component.get());
            mesh && drawn(*mesh)) {
            out.push_back(mesh);
        }
    }
    for (const auto& child : object.children()) {
        collect(*child, out);
    }
}

// Adds points around the centre, with `fraction` scaling their distance from it: 1 gives the
// outermost points, 0.5 those halfway. A sphere has no corners and gets six points along the world
// axes instead.
void corners(const ShapeBounds& b, float fraction, std::vector<Vec3>& out) {
    if (b.sphere) {
        const float r = b.radius * fraction;
        for (const Vec3 d : {Vec3{r, 0, 0}, Vec3{-r, 0, 0}, Vec3{0, r, 0}, Vec3{0, -r, 0},
                             Vec3{0, 0, r}, Vec3{0, 0, -r}}) {
            out.push_back(b.centre + d);
        }
        return;
    }
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs, so 0 to 7 gives each corner once: i = 5
        // (binary 101) is +x, -y, +z.
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f,
                    sz = (i & 4) ? 1.0f : -1.0f;
        out.push_back(b.centre + b.axis[0] * (sx * b.half.x * fraction) +
                      b.axis[1] * (sy * b.half.y * fraction) +
                      b.axis[2] * (sz * b.half.z * fraction));
    }
}

// Counts a MeshRenderer whatever its state, unlike collect(). visibility() needs the difference to
// tell an object that has no shapes from one whose shapes are all switched off.
bool hasShapes(const Object& object) {
    if (object.getComponent<MeshRenderer>() != nullptr) {
        return true;
    }
    for (const auto& child : object.children()) {
        if (hasShapes(*child)) {
            return true;
        }
    }
    return false;
}

void targetMeshes(const Object& target, std::vector<const MeshRenderer*>& out) {
    collect(target, out);
}

}  // namespace

ShapeBounds boundsOf(const MeshRenderer& mesh) {
    const Object& object = mesh.object();
    const Quat rotation = object.rotation();
    const Vec3 scale = object.lossyScale();
    ShapeBounds b;
    b.centre = object.transformPoint(mesh.center);
    b.axis[0] = rotation * Vec3::right();
    b.axis[1] = rotation * Vec3::up();
    b.axis[2] = rotation * Vec3::forward();
    const Vec3 s = mesh.size;
    // Turns a full extent into a half extent and drops the sign, so a mirrored object keeps valid
    // bounds: size 2 at scale -3 gives 3.
    const auto a = [](float v) { return std::fabs(v) * 0.5f; };
    switch (mesh.shape()) {
        case MeshRenderer::Primitive::Sphere:
            b.sphere = true;
            // A sphere has one radius, so the largest axis scale decides and the bounds enclose
            // the stretched shape: size.x 1 at scale (1, 2, 3) gives 1.5.
            b.radius =
                a(s.x) * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
            b.half = {b.radius, b.radius, b.radius};
            break;
        case MeshRenderer::Primitive::Cylinder:
        case MeshRenderer::Primitive::Capsule:
            // size.x is the width both ways across the upright axis, so size.z has no effect on
            // these shapes.
            b.half = {a(s.x * scale.x), a(s.y * scale.y), a(s.x * scale.z)};
            break;
        case MeshRenderer::Primitive::Plane:
            // With no thickness, a ray enters and leaves the plane at the same distance;
            // rayEntry() accepts that because it rejects only when enter is greater than leave.
            b.half = {a(s.x * scale.x), 0, a(s.z * scale.z)};
            break;
        case MeshRenderer::Primitive::Box:
            b.half = {a(s.x * scale.x), a(s.y * scale.y), a(s.z * scale.z)};
            break;
    }
    return b;
}

float rayEntry(const ShapeBounds& b, Vec3 origin, Vec3 direction, float length) {
    if (b.sphere) {
        const Vec3 m = origin - b.centre;
        const float c = Vec3::dot(m, m) - b.radius * b.radius;
        // The origin is inside the sphere or on its surface.
        if (c <= 0) {
            return 0;
        }
        const float p = Vec3::dot(m, direction);
        const float disc = p * p - c;
        // From outside, a positive p means the centre lies behind the origin, and a negative disc
        // means the line passes the sphere by. Otherwise the nearer root is the entry: 5 away from
        // the centre of a sphere of radius 1, heading straight at it, p = -5, c = 24, disc = 1 and
        // t = 4.
        if (p > 0 || disc < 0) {
            return -1;
        }
        const float t = -p - std::sqrt(disc);
        return t <= length ? t : -1;
    }
    // Slabs along the box's own axes.
    float enter = 0, leave = length;
    // enter and leave bound the part of the ray that is inside every slab tested so far. Starting
    // them at 0 and `length` makes a ray that begins inside enter at 0 and one that ends short of
    // the box miss.
    const Vec3 d = origin - b.centre;
    const float half[3] = {b.half.x, b.half.y, b.half.z};
    for (int i = 0; i < 3; ++i) {
        const float e = Vec3::dot(b.axis[i], d);
        const float f = Vec3::dot(b.axis[i], direction);
        // The ray runs parallel to this pair of faces, and dividing by f would be meaningless. It
        // either lies outside them all the way and misses, or this axis sets no limit.
        if (std::fabs(f) < 1e-7f) {
            if (std::fabs(e) > half[i]) {
                return -1;
            }
            continue;
        }
        // Distances to the two faces: with e = -5, half extent 1 and f = 1 they are 4 and 6. A
        // negative f reverses their order, hence the swap.
        float t1 = (-half[i] - e) / f, t2 = (half[i] - e) / f;
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave) {
            return -1;
        }
    }
    return enter;
}

void drawnMeshes(const Engine& engine, std::vector<const MeshRenderer*>& out) {
    for (const auto& root : engine.roots()) {
        collect(*root, out);
    }
}

const Camera* sceneCamera(const Engine& engine) {
    std::vector<const Object*> stack;
    for (const auto& root : engine.roots()) {
        stack.push_back(root.get());
    }
    // The stack is popped from its end, so the roots here and the children below go in backwards
    // to come out in scene order.
    std::reverse(stack.begin(), stack.end());
    // Depth first in scene order, as the renderer meets cameras.
    while (!stack.empty()) {
        const Object* object = stack.back();
        stack.pop_back();
        if (!object->activeSelf() || object->isDestroyed() || object->isTemplate()) {
            continue;
        }
        if (const auto* camera = object->getComponent<Camera>();
            camera && camera->isActiveAndEnabled()) {
            return camera;
        }
        for (auto it = object->children().rbegin(); it != object->children().rend(); ++it) {
            stack.push_back(it->get());
        }
    }
    return nullptr;
}

CameraView::CameraView(const Camera& camera) {
    const Object& object = camera.object();
    const Quat q = object.rotation();
    eye_ = object.position();
    right_ = q * Vec3::right();
    up_ = q * Vec3::up();
    forward_ = q * Vec3::forward();
    // Scales the edges of the view to -1 and 1. A field of view of 60 degrees gives 1 / tan(30°),
    // about 1.73, vertically; the wider screen brings the horizontal scale down to about 0.97.
    yScale_ = 1.0f / std::tan(camera.fieldOfView * kDegToRad * 0.5f);
    xScale_ = yScale_ * kScreenHeight / kScreenWidth;
    // A lower bound above zero keeps project() from dividing by a zero or negative depth.
    near_ = std::max(camera.nearClip, 0.01f);
    far_ = std::max(camera.farClip, near_ + 0.1f);
}

// Sets `depth` even when it returns false, but `screen` only on success. True does not mean on the
// screen: a point beside the view gets coordinates outside 1280 x 720.
bool CameraView::project(Vec3 world, Vec2& screen, float& depth) const {
    const Vec3 d = world - eye_;
    depth = Vec3::dot(d, forward_);
    if (depth < near_) {
        return false;
    }
    const float x = Vec3::dot(d, right_) * xScale_ / depth;
    const float y = Vec3::dot(d, up_) * yScale_ / depth;
    // y is flipped because screen points count downward from the top: x = 0.5, y = 0.5 becomes
    // (960, 180).
    screen = {(x + 1) * 0.5f * kScreenWidth, (1 - y) * 0.5f * kScreenHeight};
    return true;
}

// Clearing comes before the null check, so aiming at nothing also removes the previous lines. The
// target is kept as a plain pointer that crosses() compares against, so it must outlive the use of
// these lines or be replaced by another aim().
void Sightlines::aim(const CameraView& view, const Object* target) {
    eye_ = view.eye();
    target_ = target;
    targets_.clear();
    meshes_.clear();
    if (target == nullptr) {
        return;
    }
    targetMeshes(*target, meshes_);
    for (const MeshRenderer* mesh : meshes_) {
        const ShapeBounds b = boundsOf(*mesh);
        targets_.push_back(b.centre);
        // Together with the centre, a box adds nine points and a sphere seven.
        corners(b, 0.5f, targets_);
    }
}

bool Sightlines::crosses(const MeshRenderer& mesh) const {
    if (target_ == nullptr || within(mesh.object(), *target_)) {
        return false;
    }
    const ShapeBounds b = boundsOf(mesh);
    for (const Vec3 point : targets_) {
        const Vec3 line = point - eye_;
        const float length = line.length();
        // The eye is practically at the point, so nothing fits in between; skipping it also avoids
        // dividing by a zero length.
        if (length <= kTouching) {
            continue;
        }
        const float t = rayEntry(b, eye_, line / length, length);
        // On a line of length 10, a shape entered at 9.9 blocks it, while one entered at 9.97 only
        // touches the target.
        if (t >= 0 && t < length - kTouching) {
            return true;
        }
    }
    return false;
}

// Different occluders may block different lines, so two walls can hide a target together, and one
// clear line is enough to see it. The target's own meshes are not skipped here, so the caller must
// leave them out. Without target points the answer is true, which is why visibility() asks empty()
// first.
bool Sightlines::allBlocked(const std::vector<const MeshRenderer*>& occluders) const {
    for (const Vec3 point : targets_) {
        const Vec3 line = point - eye_;
        const float length = line.length();
        bool blocked = false;
        for (const MeshRenderer* mesh : occluders) {
            const float t = rayEntry(boundsOf(*mesh), eye_, line / length, length);
            if (t >= 0 && t < length - kTouching) {
                blocked = true;
                break;
            }
        }
        if (!blocked) {
            return false;
        }
    }
    return true;
}

bool screensFocus(const MeshRenderer& mesh, const Sightlines& focusLines) {
    // The ground is never taken away from under the player.
    if (focusLines.empty() || mesh.shape() == MeshRenderer::Primitive::Plane) {
        return false;
    }
    return focusLines.crosses(mesh);
}

Visibility visibility(const Engine& engine, const Object& target) {
    Visibility result;
    const Camera* camera = sceneCamera(engine);
    if (camera == nullptr || !target.activeInHierarchy()) {
        return result;
    }
    const CameraView view(*camera);
    std::vector<const MeshRenderer*> own;
    targetMeshes(target, own);
    std::vector<Vec3> points;
    for (const MeshRenderer* mesh : own) {
        corners(boundsOf(*mesh), 1.0f, points);
    }
    if (points.empty()) {
        // Without drawn shapes the object is judged by its position alone, which gives a rectangle
        // of zero size.
        points.push_back(target.position());
    }
    // Inverted limits, so the first projected point replaces all four.
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    bool anyInFront = false;
    for (const Vec3 p : points) {
        Vec2 s;
        float depth = 0;
        if (!view.project(p, s, depth)) {
            continue;
        }
        anyInFront = true;
        minX = std::min(minX, s.x);
        minY = std::min(minY, s.y);
        maxX = std::max(maxX, s.x);
        maxY = std::max(maxY, s.y);
    }
    if (!anyInFront) {
        return result;
    }
    // Must be worked out before the clamping: a target spanning x 1300 to 1400 would be clamped to
    // 1280 and then seem to touch the view.
    result.inView = maxX >= 0 && minX <= kScreenWidth && maxY >= 0 && minY <= kScreenHeight;
    minX = std::clamp(minX, 0.0f, kScreenWidth);
    maxX = std::clamp(maxX, 0.0f, kScreenWidth);
    minY = std::clamp(minY, 0.0f, kScreenHeight);
    maxY = std::clamp(maxY, 0.0f, kScreenHeight);
    result.rect = {minX, minY, maxX - minX, maxY - minY};
    if (!result.inView) {
        return result;
    }

    std::vector<const MeshRenderer*> meshes;
    drawnMeshes(engine, meshes);
    const Object* focus = camera->focus.get();
    Sightlines focusLines;
    // A null focus leaves no lines, and screensFocus() is then false for every mesh.
    focusLines.aim(view, focus);
    std::vector<const MeshRenderer*> occluders;
    for (const MeshRenderer* mesh : meshes) {
        if (within(mesh->object(), target) || mesh->alpha < 0.999f ||
            screensFocus(*mesh, focusLines)) {
            continue;
        }
        occluders.push_back(mesh);
    }
    const Sightlines lines(view, target);
    if (lines.empty()) {
        // An object without shapes is seen where it stands; one whose shapes are all switched
        // off is not seen at all.
        result.visible = !hasShapes(target);
        return result;
    }
    result.visible = !lines.allBlocked(occluders);
    if (!result.visible) {
        for (const MeshRenderer* mesh : occluders) {
            // Names each occluder that crosses at least one line, so shapes that hide the target
            // only between them are all listed.
            if (lines.crosses(*mesh)) {
                result.hiddenBy.push_back(mesh->object().name());
            }
        }
    }
    return result;
}

}  // namespace tarn

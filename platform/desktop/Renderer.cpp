/*
 * Draws the scene's meshes with OpenGL as instances of four shapes: box, sphere, cylinder and
 * plane. Component notices keep lists of meshes, cameras and lights; draw takes the first usable
 * camera and light from them. For a frame, collect turns meshes into model matrices, push sorts
 * them into opaque or see-through batches by shape, and drawBatch sends a batch through one shared
 * instance buffer. Opaque batches go first, so that the see-through ones blend over them and are
 * hidden by their depth. Construction, drawing and destruction need the GL context current.
 */
#include "platform/desktop/Renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "platform/desktop/Shapes.h"
#include "platform/scene/Object.h"
#include "platform/ui/MeshRenderer.h"

namespace tarn::desktop {
namespace {

constexpr Vec3 kBackdrop{0.134f, 0.161f, 0.218f};  // sRGB, as scene colours

// Lighting is worked out per vertex: boxes and planes have one normal per face, so their faces
// come out exactly as per pixel, and the rounded shapes nearly so. On a software rasteriser the
// per-pixel work is what a frame costs, so the pixel shader only writes the colour.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iModel0;
layout(location = 3) in vec4 iModel1;
layout(location = 4) in vec4 iModel2;
layout(location = 5) in vec4 iModel3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in float iUnlit;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 vColor;
void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    // model = rotation * scale, so rotation * scale^-1 (the normal matrix) is model * scale^-2.
    vec3 s2 = vec3(dot(iModel0.xyz, iModel0.xyz), dot(iModel1.xyz, iModel1.xyz),
                   dot(iModel2.xyz, iModel2.xyz));
    vec3 n = normalize(mat3(model) * (aNormal / max(s2, vec3(1e-8))));
    // Scene colours are display (sRGB) colours; light is added up in linear space.
    vec3 base = pow(max(iColor.rgb, vec3(0.0)), vec3(2.2));
    float diffuse = max(dot(n, -uLightDir), 0.0);
    vec3 lit = base * (uAmbient + uLightColor * diffuse);
    vec3 linear = mix(lit, base, iUnlit);
    // The window shows sRGB.
    vColor = vec4(pow(clamp(linear, 0.0, 1.0), vec3(1.0 / 2.2)), iColor.a);
    gl_Position = uViewProj * model * vec4(aPosition, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

unsigned compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "tarn: shader: %s\n", log);
    }
    return shader;
}

// Column-major 4x4 of rotation * scale, then translation.
void composeModel(Vec3 position, Quat rotation, Vec3 scale, float out[16]) {
    // Scaling an axis before rotating it keeps the three columns perpendicular. The vertex shader
    // relies on this: it takes a column's squared length as the squared scale, so a scale of 2
    // gives 4, and 2 / 4 is the inverse scale that normals need.
    const Vec3 x = rotation * Vec3{scale.x, 0, 0};
    const Vec3 y = rotation * Vec3{0, scale.y, 0};
    const Vec3 z = rotation * Vec3{0, 0, scale.z};
    const float m[16] = {x.x, x.y, x.z, 0, y.x,        y.y,        y.z,        0,
                         z.x, z.y, z.z, 0, position.x, position.y, position.z, 1};
    std::copy(m, m + 16, out);
}

// Writes a * b for column-major matrices, so the result applies b first and a second. Element (row
// r, column c) sits at c * 4 + r. The output must be a different array from both inputs, because
// they are still read while it is filled.
void multiply(const float a[16], const float b[16], float out[16]) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + r] * b[c * 4 + k];
            }
            out[c * 4 + r] = sum;
        }
    }
}

// Keeps a scale away from zero but leaves its sign, so 0 becomes 0.0001 and -0.00001 becomes
// -0.0001. A flattened axis would otherwise give a zero column and lose the normals along it. The
// square of this limit is 1e-8, the floor the vertex shader puts under its squared scales.
float safeScale(float s) {
    return std::fabs(s) < 1e-4f ? (s < 0 ? -1e-4f : 1e-4f) : s;
}

// Removes the value wherever it occurs and keeps the order of the rest, on which the choice of
// camera and light depends. A value not in the list changes nothing.
template <class T>
void eraseValue(std::vector<T*>& list, T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

Renderer::Renderer() {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // The shaders stay attached to the program, so GL only marks them here and frees them along
    // with it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    viewProjLocation_ = glGetUniformLocation(program_, "uViewProj");
    lightDirLocation_ = glGetUniformLocation(program_, "uLightDir");
    lightColorLocation_ = glGetUniformLocation(program_, "uLightColor");
    ambientLocation_ = glGetUniformLocation(program_, "uAmbient");

    glGenBuffers(1, &instanceBuffer_);
    // The order has to match ShapeKind, because the shapes and both sets of batches are indexed by
    // it.
    const ShapeMesh meshes[kShapeCount] = {boxMesh(), sphereMesh(), cylinderMesh(), planeMesh()};
    for (int i = 0; i < kShapeCount; ++i) {
        Shape& shape = shapes_[i];
        glGenVertexArrays(1, &shape.vao);
        glBindVertexArray(shape.vao);
        glGenBuffers(1, &shape.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, shape.vbo);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(meshes[i].vertices.size() * sizeof(ShapeVertex)),
                     meshes[i].vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // The null pointer is an offset of 0 into the bound buffer, so the position must come
        // first in ShapeVertex.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex),
                              reinterpret_cast<void*>(offsetof(ShapeVertex, normal)));
        glGenBuffers(1, &shape.ibo);
        // The vertex array remembers the index buffer bound while it is current, which is why
        // drawBatch binds only the vertex array to get its indices.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shape.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(meshes[i].indices.size() * sizeof(std::uint16_t)),
                     meshes[i].indices.data(), GL_STATIC_DRAW);
        shape.indexCount = static_cast<int>(meshes[i].indices.size());
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        // Attributes 2 to 7 advance once per instance instead of once per vertex. Their pointers
        // are set in drawBatch, after the instance data is uploaded.
        for (GLuint a = 2; a <= 7; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribDivisor(a, 1);
        }
        // Room for a usual frame up front. The batches are cleared, not freed, between frames, so
        // they keep whatever size they grow to.
        opaque_[i].reserve(256);
        seeThrough_[i].reserve(64);
    }
    // Unbound so that a later index buffer binding cannot change the last shape's vertex array.
    glBindVertexArray(0);
}

Renderer::~Renderer() {
    for (Shape& shape : shapes_) {
        glDeleteBuffers(1, &shape.vbo);
        glDeleteBuffers(1, &shape.ibo);
        glDeleteVertexArrays(1, &shape.vao);
    }
    glDeleteBuffers(1, &instanceBuffer_);
    glDeleteProgram(program_);
}

// Only the address is kept, without ownership, so a component has to be reported to
// componentRemoved before it goes away. Other kinds of component are ignored.
void Renderer::componentAdded(Component& component) {
    if (auto* mesh = dynamic_cast<MeshRenderer*>(&component)) {
        meshes_.push_back(mesh);
    } else if (auto* camera = dynamic_cast<Camera*>(&component)) {
        cameras_.push_back(camera);
    } else if (auto* light = dynamic_cast<DirectionalLight*>(&component)) {
        lights_.push_back(light);
    }
}

// The casts need the component's full type, so this has to be called before its derived destructor
// has finished; afterwards the cast would fail and the list would keep a dead pointer.
void Renderer::componentRemoved(Component& component) {
    if (auto* mesh = dynamic_cast<MeshRenderer*>(&component)) {
        eraseValue(meshes_, mesh);
    } else if (auto* camera = dynamic_cast<Camera*>(&component)) {
        eraseValue(cameras_, camera);
    } else if (auto* light = dynamic_cast<DirectionalLight*>(&component)) {
        eraseValue(lights_, light);
    }
}

// The earliest added camera that is active wins, and templates do not count. Disabling it hands
// the view to the next one in the list; null means there is nothing to look through.
const Camera* Renderer::activeCamera() const {
    for (const Camera* camera : cameras_) {
        if (camera->isActiveAndEnabled() && !camera->object().isTemplate()) {
            return camera;
        }
    }
    return nullptr;
}

// Chosen by the same rule as the camera. On null, draw falls back to its built-in light.
const DirectionalLight* Renderer::activeLight() const {
    for (const DirectionalLight* light : lights_) {
        if (light->isActiveAndEnabled() && !light->object().isTemplate()) {
            return light;
        }
    }
    return nullptr;
}

// Files one instance under its shape, by opacity. The limit is 0.999 rather than 1, so that a tiny
// rounding error does not send a solid mesh to the blended pass: 0.9995 counts as opaque, 0.5 as
// see-through.
void Renderer::push(ShapeKind kind, const float model[16], const MeshRenderer& mesh, float alpha) {
    Instance instance;
    std::copy(model, model + 16, instance.model);
    instance.color[0] = mesh.color.x;
    instance.color[1] = mesh.color.y;
    instance.color[2] = mesh.color.z;
    instance.color[3] = std::clamp(alpha, 0.0f, 1.0f);
    // A float because the shader uses it as a mixing weight: 1 shows the plain colour, 0 the lit
    // one.
    instance.unlit = mesh.unlit ? 1.0f : 0.0f;
    (instance.color[3] < 0.999f ? seeThrough_ : opaque_)[kind].push_back(instance);
}

// Turns one mesh into one instance, or up to three for a capsule. Sizes are multiplied by the
// object's world scale, and the alpha comes from the caller because draw may have lowered it.
void Renderer::collect(const MeshRenderer& mesh, float alpha) {
    const Object& object = mesh.object();
    const Quat rotation = object.rotation();
    const Vec3 scale = object.lossyScale();
    // The mesh's own offset goes through the object's transform, so it turns and scales along with
    // the object.
    const Vec3 centre = object.transformPoint(mesh.center);
    const Vec3 size = mesh.size;
    float model[16];
    switch (mesh.shape()) {
        case MeshRenderer::Primitive::Box:
            composeModel(centre, rotation,
                         {safeScale(size.x * scale.x), safeScale(size.y * scale.y),
                          safeScale(size.z * scale.z)},
                         model);
            push(kBox, model, mesh, alpha);
            break;
        case MeshRenderer::Primitive::Sphere: {
            // Only size.x counts, as the diameter. An uneven object scale still stretches the
            // sphere into an ellipsoid.
            const float d = size.x;
            composeModel(centre, rotation,
                         {safeScale(d * scale.x), safeScale(d * scale.y), safeScale(d * scale.z)},
                         model);
            push(kSphere, model, mesh, alpha);
            break;
        }
        // size.x is the diameter on both x and z, and size.y the height; size.z is not used.
        case MeshRenderer::Primitive::Cylinder:
            composeModel(centre, rotation,
                         {safeScale(size.x * scale.x), safeScale(size.y * scale.y),
                          safeScale(size.x * scale.z)},
                         model);
            push(kCylinder, model, mesh, alpha);
            break;
        case MeshRenderer::Primitive::Capsule: {
            // A cylinder between two half-buried spheres keeps the caps round at any height.
            const float d = size.x;
            // size.y is the whole height, caps included. With a diameter of 1 and a height of 3
            // the cylinder is 2 high and the sphere centres lie 1 above and 1 below the middle, so
            // the ends reach 1.5. A height no greater than the diameter leaves no cylinder, and
            // both spheres sit at the centre.
            const float body = std::max(size.y - d, 0.0f);
            if (body > 0) {
                composeModel(
                    centre, rotation,
                    {safeScale(d * scale.x), safeScale(body * scale.y), safeScale(d * scale.z)},
                    model);
                push(kCylinder, model, mesh, alpha);
            }
            // Turned with the object, so that the caps stay on the cylinder's ends when the
            // capsule is tilted.
            const Vec3 up = rotation * Vec3{0, body * 0.5f * scale.y, 0};
            for (const Vec3 end : {centre + up, centre - up}) {
                composeModel(
                    end, rotation,
                    {safeScale(d * scale.x), safeScale(d * scale.y), safeScale(d * scale.z)},
                    model);
                push(kSphere, model, mesh, alpha);
            }
            break;
        }
        // A plane has no thickness, so size.y is ignored and the y scale stays 1.
        case MeshRenderer::Primitive::Plane:
            composeModel(centre, rotation,
                         {safeScale(size.x * scale.x), 1, safeScale(size.z * scale.z)}, model);
            push(kPlane, model, mesh, alpha);
            break;
    }
}

// Draws one shape's batch in a single call. The instance buffer is shared by the shapes and both
// passes, so its content lasts only until the next batch.
void Renderer::drawBatch(ShapeKind kind, const std::vector<Instance>& batch) {
    if (batch.empty()) {
        return;
    }
    const Shape& shape = shapes_[kind];
    // Bound before the attribute pointers are set, because those are stored in the current vertex
    // array.
    glBindVertexArray(shape.vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    const auto bytes = static_cast<GLsizeiptr>(batch.size() * sizeof(Instance));
    // The capacity is in bytes and grows to twice the need: a batch of 10000 bytes that does not
    // fit makes it 20000, so a slowly growing scene does not enlarge it again every frame.
    if (static_cast<std::size_t>(bytes) > instanceCapacity_) {
        instanceCapacity_ = static_cast<std::size_t>(bytes) * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr,
                     GL_STREAM_DRAW);
    } else {
        // Orphan the old storage so the driver need not wait for the previous batch.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, batch.data());
    constexpr auto stride = static_cast<GLsizei>(sizeof(Instance));
    // A mat4 attribute takes four locations, one per column, 16 bytes apart. Column 2 is therefore
    // location 4, at 32 bytes into the matrix.
    for (GLuint column = 0; column < 4; ++column) {
        glVertexAttribPointer(
            2 + column, 4, GL_FLOAT, GL_FALSE, stride,
            reinterpret_cast<void*>(offsetof(Instance, model) + column * 4 * sizeof(float)));
    }
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Instance, color)));
    glVertexAttribPointer(7, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Instance, unlit)));
    // The index type has to match the 16-bit indices uploaded in the constructor.
    glDrawElementsInstanced(GL_TRIANGLES, shape.indexCount, GL_UNSIGNED_SHORT, nullptr,
                            static_cast<GLsizei>(batch.size()));
    ++stats_.drawCalls;
    stats_.instances += static_cast<int>(batch.size());
}

// Clears the whole drawable to black, then draws the scene inside the area. The area goes straight
// to glViewport, so it is in pixels counted from the bottom left corner.
void Renderer::draw(const ViewRect& area, int drawableWidth, int drawableHeight) {
    // Reset before the early returns, so that a frame without a scene reports zero.
    stats_ = {};
    const Camera* camera = activeCamera();
    // Clearing obeys the scissor, so one left on would keep the bars around the area from turning
    // black.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Also keeps the aspect ratio below from dividing by zero.
    if (area.width <= 0 || area.height <= 0) {
        return;
    }
    const auto x = static_cast<GLint>(std::lround(area.x));
    const auto y = static_cast<GLint>(std::lround(area.y));
    const auto w = static_cast<GLsizei>(std::lround(area.width));
    const auto h = static_cast<GLsizei>(std::lround(area.height));
    glViewport(x, y, w, h);
    // The viewport does not limit glClear; only the scissor keeps the background colour inside the
    // area.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    // A scene without a camera (the login screen) shows its widgets on a plain backdrop.
    const Vec3 background = camera ? camera->background : kBackdrop;
    glClearColor(background.x, background.y, background.z, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (!camera) {
        return;
    }

    for (int i = 0; i < kShapeCount; ++i) {
        opaque_[i].clear();
        seeThrough_[i].clear();
    }
    // Aimed once per frame, before the loop that tests the meshes against it.
    focusLines_.aim(CameraView(*camera), camera->focus.get());
    for (const MeshRenderer* mesh : meshes_) {
        const Object& object = mesh->object();
        if (object.isTemplate() || object.isDestroyed() || !object.rendererEnabled() ||
            !mesh->isActiveAndEnabled()) {
            continue;
        }
        float alpha = mesh->alpha;
        // Only solid meshes are tested. One that is already see-through keeps its own alpha, and
        // fading a mesh here changes this frame's instance, not the mesh itself.
        if (alpha >= 0.999f && screensFocus(*mesh, focusLines_)) {
            alpha = kScreeningAlpha;
            ++stats_.screening;
        }
        collect(*mesh, alpha);
    }

    // View: the camera's right, up and forward as rows (left-handed, looking along +z), then a
    // perspective that maps depth near..far to -1..1.
    const Object& eye = camera->object();
    const Quat q = eye.rotation();
    const Vec3 p = eye.position();
    const Vec3 r = q * Vec3::right(), u = q * Vec3::up(), f = q * Vec3::forward();
    // Stored by columns, so the rows read downwards through the array. The last column moves the
    // camera to the origin: a camera at z = -10 facing +z gets 10 there, which puts the world's
    // origin at depth 10.
    const float view[16] = {r.x,
                            u.x,
                            f.x,
                            0,
                            r.y,
                            u.y,
                            f.y,
                            0,
                            r.z,
                            u.z,
                            f.z,
                            0,
                            -Vec3::dot(r, p),
                            -Vec3::dot(u, p),
                            -Vec3::dot(f, p),
                            1};
    // A perspective needs near above zero and far beyond near, or the divisions below break down.
    const float n = std::max(camera->nearClip, 0.01f);
    const float fa = std::max(camera->farClip, n + 0.1f);
    // The field of view is the vertical one, and the width follows from the area. At 90 degrees ys
    // is 1, and in a 16:9 area xs is 0.5625.
    const float ys = 1.0f / std::tan(camera->fieldOfView * kDegToRad * 0.5f);
    const float xs = ys * area.height / area.width;
    // The lone 1 copies the view depth into w, by which GL then divides. With near 1 and far 3 the
    // depth terms are 2 and -3: depth 1 gives -1 / 1 = -1, and depth 3 gives 3 / 3 = 1.
    const float projection[16] = {
        xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, (fa + n) / (fa - n), 1, 0, 0, -2 * fa * n / (fa - n), 0};
    float viewProj[16];
    multiply(projection, view, viewProj);

    // Used as they stand when the scene has no active light.
    Vec3 lightDir{0.3f, -1.0f, 0.4f}, lightColor{1.0f, 0.97f, 0.9f}, ambient{0.35f, 0.38f, 0.42f};
    if (const DirectionalLight* light = activeLight()) {
        lightDir = light->object().forward();
        // The intensity scales the directional part only; the ambient light is taken unscaled.
        lightColor = light->color * light->intensity;
        ambient = light->ambient;
    }
    // The shader does not normalize it, so a longer vector would brighten the scene.
    lightDir = lightDir.normalized();

    // Uniforms are written to the program in use, so this has to come first.
    glUseProgram(program_);
    glUniformMatrix4fv(viewProjLocation_, 1, GL_FALSE, viewProj);
    glUniform3f(lightDirLocation_, lightDir.x, lightDir.y, lightDir.z);
    glUniform3f(lightColorLocation_, lightColor.x, lightColor.y, lightColor.z);
    glUniform3f(ambientLocation_, ambient.x, ambient.y, ambient.z);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Looking along +z mirrors the usual depth direction, so outside faces wind clockwise.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    for (int i = 0; i < kShapeCount; ++i) {
        // A plane is a single sheet, so its culling is off here to show it from both sides.
        if (i == kPlane) {
            glDisable(GL_CULL_FACE);
        }
        drawBatch(static_cast<ShapeKind>(i), opaque_[i]);
        glEnable(GL_CULL_FACE);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // See-through shapes are still tested against the opaque depth but write none, so one of them
    // cannot blot out another drawn later behind it.
    glDepthMask(GL_FALSE);
    for (int i = 0; i < kShapeCount; ++i) {
        drawBatch(static_cast<ShapeKind>(i), seeThrough_[i]);
    }
    // Has to be on again before the next frame, because glClear leaves the depth buffer alone
    // while the mask is off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Culling and depth testing are left off, so that flat drawing after the scene is not hidden
    // by it.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
}

}  // namespace tarn::desktop

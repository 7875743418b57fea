/*
 * Builds the unit meshes: a box, sphere, cylinder and flat square, centred on the origin and 1
 * across. The generators add vertices with outward normals, then join them by index without regard
 * to winding. orient() comes last, because it needs both the finished triangles and the normals to
 * make them face outward.
 */
#include "platform/desktop/Shapes.h"

#include <cmath>
#include <utility>

#include "platform/scene/Math.h"

namespace tarn::desktop {
namespace {

Vec3 at(const ShapeMesh& mesh, std::uint16_t index) {
    const auto& p = mesh.vertices[index].position;
    return {p[0], p[1], p[2]};
}

Vec3 normalAt(const ShapeMesh& mesh, std::uint16_t index) {
    const auto& n = mesh.vertices[index].normal;
    return {n[0], n[1], n[2]};
}

// Turns every triangle so that its face normal agrees with its vertices' normals; the
// generators below then need not care about their loop directions.
void orient(ShapeMesh& mesh) {
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3 a = at(mesh, mesh.indices[i]);
        const Vec3 b = at(mesh, mesh.indices[i + 1]);
        const Vec3 c = at(mesh, mesh.indices[i + 2]);
        // The cross product points to the side from which a, b, c run counter-clockwise.
        const Vec3 face = Vec3::cross(b - a, c - a);
        // Only the sign of the dot product matters, so the sum of the normals need not be averaged
        // or normalised.
        const Vec3 normal = normalAt(mesh, mesh.indices[i]) + normalAt(mesh, mesh.indices[i + 1]) +
                            normalAt(mesh, mesh.indices[i + 2]);
        // Swapping two corners reverses the winding. A triangle with no area, as at the sphere's
        // top pole, gives 0 and is left alone.
        if (Vec3::dot(face, normal) < 0) {
            std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
        }
    }
}

void addVertex(ShapeMesh& mesh, Vec3 p, Vec3 n) {
    mesh.vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}});
}

// The corners must be given in order around the edge, in either direction; the two triangles share
// the diagonal from a to c.
void addQuad(ShapeMesh& mesh, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
}

}  // namespace

ShapeMesh boxMesh() {
    ShapeMesh mesh;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3 n : normals) {
        // u must not be parallel to n, or the cross product below would be zero and the face would
        // collapse. For the top and bottom faces it is therefore x, for the others y.
        const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 v = Vec3::cross(n, u);
        const Vec3 c = n * 0.5f;
        // Taken before the face's vertices are added, so it is the index of the first. Faces share
        // no vertices, since a corner needs a different normal on each: 24 vertices and 36 indices
        // in all.
        const auto base = static_cast<std::uint16_t>(mesh.vertices.size());
        addVertex(mesh, c - u * 0.5f - v * 0.5f, n);
        addVertex(mesh, c + u * 0.5f - v * 0.5f, n);
        addVertex(mesh, c + u * 0.5f + v * 0.5f, n);
        addVertex(mesh, c - u * 0.5f + v * 0.5f, n);
        addQuad(mesh, base, static_cast<std::uint16_t>(base + 1),
                static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3));
    }
    orient(mesh);
    return mesh;
}

// Both counts must be positive, as they are divisors. Indices are 16-bit, so (rings + 1) *
// (segments + 1) may not exceed 65536.
ShapeMesh sphereMesh(int segments, int rings) {
    ShapeMesh mesh;
    for (int i = 0; i <= rings; ++i) {
        // Runs from 0 at the top pole to pi at the bottom one.
        const float theta = kPi * static_cast<float>(i) / static_cast<float>(rings);
        // The last vertex of a ring repeats the first, so the quads below can use the next index
        // without wrapping round.
        for (int j = 0; j <= segments; ++j) {
            const float phi = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            const Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta),
                         std::sin(theta) * std::sin(phi)};
            addVertex(mesh, n * 0.5f, n);
        }
    }
    const int row = segments + 1;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            // a lies on ring i and b directly below it on the next. With 4 segments a row is 5
            // long, so i = 1, j = 2 joins 7, 12, 13 and 8.
            const auto a = static_cast<std::uint16_t>(i * row + j);
            const auto b = static_cast<std::uint16_t>((i + 1) * row + j);
            addQuad(mesh, a, b, static_cast<std::uint16_t>(b + 1),
                    static_cast<std::uint16_t>(a + 1));
        }
    }
    orient(mesh);
    return mesh;
}

ShapeMesh cylinderMesh(int segments) {
    ShapeMesh mesh;
    for (int j = 0; j <= segments; ++j) {
        const float phi = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
        const Vec3 n{std::cos(phi), 0, std::sin(phi)};
        // Vertices go in pairs, even indices on the upper rim and odd ones on the lower; the quads
        // below rely on this.
        addVertex(mesh, n * 0.5f + Vec3{0, 0.5f, 0}, n);
        addVertex(mesh, n * 0.5f - Vec3{0, 0.5f, 0}, n);
    }
    for (int j = 0; j < segments; ++j) {
        const auto a = static_cast<std::uint16_t>(2 * j);
        // The last two go a + 3 then a + 2 to keep walking around the edge: for j = 3 that is 6,
        // 7, 9, 8.
        addQuad(mesh, a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 3),
                static_cast<std::uint16_t>(a + 2));
    }
    // The caps get rim vertices of their own because their normals point straight up or down, not
    // outward. Doubling side gives that normal length 1.
    for (const float side : {0.5f, -0.5f}) {
        const Vec3 n{0, side * 2, 0};
        const auto centre = static_cast<std::uint16_t>(mesh.vertices.size());
        addVertex(mesh, {0, side, 0}, n);
        for (int j = 0; j <= segments; ++j) {
            const float phi = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            addVertex(mesh, {std::cos(phi) * 0.5f, side, std::sin(phi) * 0.5f}, n);
        }
        // A fan around the centre. With 4 segments the side uses vertices 0 to 9, so the first cap
        // has its centre at 10 and its rim at 11 to 15, and its last triangle is 10, 14, 15.
        for (int j = 0; j < segments; ++j) {
            mesh.indices.insert(mesh.indices.end(),
                                {centre, static_cast<std::uint16_t>(centre + 1 + j),
                                 static_cast<std::uint16_t>(centre + 2 + j)});
        }
    }
    orient(mesh);
    return mesh;
}

// A square in the xz plane at height 0, with its front facing up only.
ShapeMesh planeMesh() {
    ShapeMesh mesh;
    const Vec3 up{0, 1, 0};
    addVertex(mesh, {-0.5f, 0, -0.5f}, up);
    addVertex(mesh, {0.5f, 0, -0.5f}, up);
    addVertex(mesh, {0.5f, 0, 0.5f}, up);
    addVertex(mesh, {-0.5f, 0, 0.5f}, up);
    addQuad(mesh, 0, 1, 2, 3);
    // The quad's order faces down, so both triangles are turned here: 0, 1, 2 becomes 0, 2, 1 and
    // 0, 2, 3 becomes 0, 3, 2.
    orient(mesh);
    return mesh;
}

}  // namespace tarn::desktop

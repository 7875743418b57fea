/*
 * Turns collider settings into physics shapes, world-space boxes and world-space triangles.
 * shape() answers in the object's frame with the scale applied, leaving position and rotation to
 * the body, while worldBox() and worldTriangles() go through the object's transform. Mesh and
 * terrain colliders parse their text lines in created() and publish a finished mesh through
 * setMesh() or setHeights(), which shape() shares at scale one and copies otherwise. The terrain
 * also keeps its height grid, from which sampleHeight() answers.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"

namespace tarn {

namespace {

// Has static lifetime because Contact::tag() returns a reference, which a temporary would not
// outlive.
const std::string kNoTag;

// Numbers separated by blanks; false when any word is not a number.
bool parseNumbers(const std::string& line, std::vector<float>& out) {
    // Appends without clearing, so callers pass an empty vector and check the count afterwards: a
    // blank line succeeds with no numbers.
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        float value = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be consumed: "1.5x" stops at the x and is refused.
        if (ec != std::errc() || end != word.data() + word.size()) {
            return false;
        }
        out.push_back(value);
    }
    return true;
}

TriangleMesh scaled(const TriangleMesh& mesh, Vec3 scale) {
    TriangleMesh copy = mesh;
    for (Vec3& v : copy.vertices) {
        v = Vec3::scale(v, scale);
    }
    return copy;
}

TriangleMesh toWorld(const TriangleMesh& mesh, const Object& object) {
    TriangleMesh world;
    world.indices = mesh.indices;
    world.vertices.reserve(mesh.vertices.size());
    for (const Vec3& v : mesh.vertices) {
        world.vertices.push_back(object.transformPoint(v));
    }
    return world;
}

float maxAbs(Vec3 v) {
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

}  // namespace

const std::string& Contact::tag() const {
    return object != nullptr ? object->tag() : kNoTag;
}

void Collider::fields(FieldVisitor& v) {
    v("isTrigger", isTrigger);
    v("center", center);
    v("navigation", navigation);
}

Rigidbody* Collider::attachedRigidbody() const {
    return object().getComponent<Rigidbody>();
}

TriangleMesh Collider::worldTriangles() const {
    // A shape without triangles of its own enters the navigation mesh as its box.
    const OrientedBox box = worldBox();
    return TriangleMesh::box(box.center, box.halfExtents, box.rotation);
}

OrientedBox Collider::worldBox() const {
    // Round shapes: the cube around them.
    const Shape s = shape(object().lossyScale());
    // A capsule reaches further along its axis than its radius: radius 0.5 and height 2 give
    // max(0.5, 1) = 1, a cube of edge 2.
    const float r = s.kind == Shape::Kind::Capsule ? std::max(s.radius, s.height * 0.5f) : s.radius;
    return {object().transformPoint(center), {r, r, r}, object().rotation()};
}

void BoxCollider::fields(FieldVisitor& v) {
    Collider::fields(v);
    v("size", size);
}

Shape BoxCollider::shape(Vec3 scale) const {
    // Sizes are full edges and the box takes positive halves: size (2, 1, 4) at scale (-1, 2, 1)
    // becomes (-2, 2, 4), then (1, 1, 2). The centre keeps its sign, so it moves to the mirrored
    // side.
    const Vec3 s = Vec3::scale(size, scale);
    return Shape::box({std::fabs(s.x) * 0.5f, std::fabs(s.y) * 0.5f, std::fabs(s.z) * 0.5f},
                      Vec3::scale(center, scale));
}

TriangleMesh BoxCollider::worldTriangles() const {
    const OrientedBox box = worldBox();
    return TriangleMesh::box(box.center, box.halfExtents, box.rotation);
}

OrientedBox BoxCollider::worldBox() const {
    const Shape s = shape(object().lossyScale());
    return {object().transformPoint(center), s.halfExtents, object().rotation()};
}

void SphereCollider::fields(FieldVisitor& v) {
    Collider::fields(v);
    v("radius", radius);
}

Shape SphereCollider::shape(Vec3 scale) const {
    // A sphere cannot stretch, so the largest axis decides: radius 0.5 at scale (1, -3, 2) gives
    // 1.5.
    return Shape::sphere(radius * maxAbs(scale), Vec3::scale(center, scale));
}

void CapsuleCollider::fields(FieldVisitor& v) {
    Collider::fields(v);
    v("radius", radius);
    v("height", height);
}

Shape CapsuleCollider::shape(Vec3 scale) const {
    // The height never drops below 2 * r, where the caps meet and the capsule is a sphere. Radius
    // 0.5 and height 2 at scale (3, 1, 1) give r = 1.5 and height max(3, 2) = 3.
    const float r = radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
    return Shape::capsule(r, std::max(2 * r, height * std::fabs(scale.y)),
                          Vec3::scale(center, scale));
}

void MeshCollider::fields(FieldVisitor& v) {
    Collider::fields(v);
    v("vertices", vertices);
    v("triangles", triangles);
}

void MeshCollider::created() {
    if (vertices.empty() && triangles.empty()) {
        return;
    }
    // Built aside and published only at the end, so a bad line leaves mesh_ as it was instead of
    // half filled.
    TriangleMesh mesh;
    std::vector<float> numbers;
    for (const std::string& line : vertices) {
        numbers.clear();
        if (!parseNumbers(line, numbers) || numbers.size() != 3) {
            engine().log().warning("MeshCollider on " + object().path() +
                                   ": vertex is not three numbers: " + line);
            return;
        }
        mesh.vertices.push_back({numbers[0], numbers[1], numbers[2]});
    }
    for (const std::string& line : triangles) {
        numbers.clear();
        if (!parseNumbers(line, numbers) || numbers.size() != 3) {
            engine().log().warning("MeshCollider on " + object().path() +
                                   ": triangle is not three indices: " + line);
            return;
        }
        for (const float n : numbers) {
            // Indices were parsed as floats, and the round trip through int rejects fractions: 1.5
            // becomes 1, which differs. The range check needs every vertex to have been read
            // first.
            const int index = int(n);
            if (float(index) != n || index < 0 || index >= int(mesh.vertices.size())) {
                engine().log().warning("MeshCollider on " + object().path() + ": no vertex " +
                                       std::to_string(n));
                return;
            }
            mesh.indices.push_back(index);
        }
    }
    setMesh(std::move(mesh));
}

void MeshCollider::setMesh(TriangleMesh mesh) {
    // Replaces the mesh instead of writing into it, since a Shape may still hold the old one. A
    // body already built keeps its former shape until Physics builds it again.
    mesh_ = std::make_shared<TriangleMesh>(std::move(mesh));
}

Shape MeshCollider::shape(Vec3 scale) const {
    if (scale == Vec3::one()) {
        return Shape::triangles(mesh_);
    }
    return Shape::triangles(std::make_shared<TriangleMesh>(scaled(*mesh_, scale)));
}

TriangleMesh MeshCollider::worldTriangles() const {
    return toWorld(*mesh_, object());
}

void TerrainCollider::fields(FieldVisitor& v) {
    Collider::fields(v);
    v("size", size);
    v("heights", heights);
}

void TerrainCollider::created() {
    if (heights.empty()) {
        setHeights(1, 1, std::vector<float>(4, 0.0f));
        return;
    }
    std::vector<float> values;
    std::size_t columns = 0;
    for (const std::string& line : heights) {
        std::vector<float> row;
        if (!parseNumbers(line, row) || row.size() < 2 || (columns != 0 && row.size() != columns)) {
            engine().log().warning("TerrainCollider on " + object().path() +
                                   ": rows must hold the same count (2 or more) of numbers");
            setHeights(1, 1, std::vector<float>(4, 0.0f));
            return;
        }
        columns = row.size();
        values.insert(values.end(), row.begin(), row.end());
    }
    if (heights.size() < 2) {
        engine().log().warning("TerrainCollider on " + object().path() + ": needs 2 rows or more");
        setHeights(1, 1, std::vector<float>(4, 0.0f));
        return;
    }
    // Cells are one fewer than the numbers each way: 3 lines of 5 numbers make 4 columns and 2
    // rows.
    setHeights(int(columns) - 1, int(heights.size()) - 1, values);
}

void TerrainCollider::setHeights(int columns, int rows, std::span<const float> values) {
    // A wrong count leaves the former grid and mesh in place; 2 columns by 1 row need 3 * 2 = 6
    // values.
    if (columns < 1 || rows < 1 || values.size() != std::size_t(columns + 1) * (rows + 1)) {
        return;
    }
    columns_ = columns;
    rows_ = rows;
    grid_.assign(values.begin(), values.end());
    auto mesh = std::make_shared<TriangleMesh>();
    const float dx = size.x / float(columns);
    const float dz = size.z / float(rows);
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            mesh->vertices.push_back(
                {float(c) * dx, grid_[std::size_t(r * (columns + 1) + c)] * size.y, float(r) * dz});
        }
    }
    // Only the indices are taken from this flat grid, so its spacing and heights have no effect.
    // The loop above must therefore number its corners in the order this grid does.
    const TriangleMesh layout =
        TriangleMesh::grid({}, 1.0f, columns, rows, std::vector<float>(grid_.size(), 0.0f));
    mesh->indices = layout.indices;
    mesh_ = std::move(mesh);
}

Shape TerrainCollider::shape(Vec3 scale) const {
    if (!mesh_) {
        return Shape::triangles(std::make_shared<TriangleMesh>());
    }
    if (scale == Vec3::one()) {
        return Shape::triangles(mesh_);
    }
    return Shape::triangles(std::make_shared<TriangleMesh>(scaled(*mesh_, scale)));
}

TriangleMesh TerrainCollider::worldTriangles() const {
    return mesh_ ? toWorld(*mesh_, object()) : TriangleMesh{};
}

float TerrainCollider::sampleHeight(Vec3 worldPoint) const {
    const Vec3 local = object().inverseTransformPoint(worldPoint);
    // Clamping gives points beyond the edge the border's height. With 4 columns over 100 units, x
    // = 60 gives fx = 2.4, cell 2, u = 0.4; the far edge gives fx = 4, which min() turns into cell
    // 3 with u = 1, so h() stays inside the grid.
    const float fx = std::clamp(local.x / size.x * float(columns_), 0.0f, float(columns_));
    const float fz = std::clamp(local.z / size.z * float(rows_), 0.0f, float(rows_));
    const int c = std::min(int(fx), columns_ - 1);
    const int r = std::min(int(fz), rows_ - 1);
    const float u = fx - float(c);
    const float w = fz - float(r);
    auto h = [&](int cc, int rr) { return grid_[std::size_t(rr * (columns_ + 1) + cc)]; };
    // The same split as the triangles: (c, r) - (c, r+1) - (c+1, r) and its opposite.
    float value;
    // Each half is the plane through its three corners. With heights 0 at (c, r), 4 at (c+1, r)
    // and 8 at (c, r+1), u = 0.25 and w = 0.5 give 0 + 1 + 4 = 5. The other half measures from the
    // opposite corner.
    if (u + w <= 1) {
        value = h(c, r) + (h(c + 1, r) - h(c, r)) * u + (h(c, r + 1) - h(c, r)) * w;
    } else {
        value = h(c + 1, r + 1) + (h(c, r + 1) - h(c + 1, r + 1)) * (1 - u) +
                (h(c + 1, r) - h(c + 1, r + 1)) * (1 - w);
    }
    return object().transformPoint({local.x, value * size.y, local.z}).y;
}

}  // namespace tarn

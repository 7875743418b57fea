#pragma once

// Plain geometry that several world services exchange: triangle soups (ground, walls, meshes fed
// to both the physics world and the navigation mesh) and oriented boxes.

#include <span>
#include <vector>

#include "platform/scene/Math.h"

namespace tarn {

struct TriangleMesh {
    std::vector<Vec3> vertices;
    std::vector<int> indices;  // three per triangle

    // A regular grid of (columns+1) x (rows+1) heights, `cell` apart, starting at `origin`;
    // heights are given row by row (z), column by column (x) within a row.
    static TriangleMesh grid(Vec3 origin, float cell, int columns, int rows,
                             std::span<const float> heights);
    // The twelve triangles of a box.
    static TriangleMesh box(Vec3 center, Vec3 halfExtents, Quat rotation = Quat::identity());
};

// A box in world space: centre, half extents along its own axes, and its rotation.
struct OrientedBox {
    Vec3 center;
    Vec3 halfExtents;
    Quat rotation;
};

}  // namespace tarn

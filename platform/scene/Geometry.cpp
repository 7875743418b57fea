/*
 * Builds indexed triangle meshes for a height grid and a rotated box; each is returned by value,
 * with indices that point into its own vertices.
 */
#include "platform/scene/Geometry.h"

namespace tarn {

TriangleMesh TriangleMesh::grid(Vec3 origin, float cell, int columns, int rows,
                                std::span<const float> heights) {
    TriangleMesh mesh;
    // The counts are cells, so 2 columns by 3 rows need 3 * 4 = 12 heights. A mismatch gives an
    // empty mesh.
    if (columns <= 0 || rows <= 0 ||
        heights.size() != std::size_t(columns + 1) * std::size_t(rows + 1)) {
        return mesh;
    }
    mesh.vertices.reserve(heights.size());
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            mesh.vertices.push_back(origin + Vec3{float(c) * cell,
                                                  heights[std::size_t(r * (columns + 1) + c)],
                                                  float(r) * cell});
        }
    }
    mesh.indices.reserve(std::size_t(columns) * std::size_t(rows) * 6);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // With 2 columns, the cell at row 1, column 0 has i = 3 and j = 6: triangles 3,6,4 and
            // 4,6,7.
            const int i = r * (columns + 1) + c;
            const int j = i + columns + 1;
            // Wound so that the faces look up (y) in the engine's left-handed frame.
            mesh.indices.insert(mesh.indices.end(), {i, j, i + 1, i + 1, j, j + 1});
        }
    }
    return mesh;
}

TriangleMesh TriangleMesh::box(Vec3 center, Vec3 h, Quat rotation) {
    TriangleMesh mesh;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the signs of x, y and z; the index table depends on this
        // numbering.
        const Vec3 corner{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
        mesh.vertices.push_back(center + rotation * corner);
    }
    mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

}  // namespace tarn

#pragma once

// The primitive shapes of MeshRenderer as unit meshes: a box of edge 1, a sphere and a cylinder
// of diameter 1 (the cylinder of height 1, upright along y), a plane of extent 1 facing up, all
// centred on the origin. Triangles wind counter-clockwise seen from outside.

#include <cstdint>
#include <vector>

namespace tarn::desktop {

struct ShapeVertex {
    float position[3];
    float normal[3];
};

struct ShapeMesh {
    std::vector<ShapeVertex> vertices;
    std::vector<std::uint16_t> indices;
};

ShapeMesh boxMesh();
ShapeMesh sphereMesh(int segments = 20, int rings = 12);
ShapeMesh cylinderMesh(int segments = 24);
ShapeMesh planeMesh();

}  // namespace tarn::desktop

#pragma once

// Colliders: the shapes of scene objects for the physics system. An object's solid colliders form
// one body: static without a Rigidbody, else the Rigidbody's kinematic or dynamic body. Each
// trigger collider is a zone of its own that follows the object. Colliders may also feed the
// navigation mesh, as walkable ground or as obstacles.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Component.h"
#include "platform/scene/Geometry.h"

namespace tarn {

class Rigidbody;

// What a contact-entered hook is told about the other side.
struct Contact {
    Collider* collider = nullptr;    // the other side's collider
    Object* object = nullptr;        // its object (still readable when it was destroyed this step)
    Rigidbody* rigidbody = nullptr;  // its rigidbody, if any
    Vec3 point;
    Vec3 normal;            // from the other side towards this one
    Vec3 relativeVelocity;  // this side's velocity minus the other's
    const std::string& tag() const;
};

class Collider : public Component {
  public:
    bool isTrigger = false;
    Vec3 center;  // in the object's frame, scaled with it
    // "walkable" (ground of the navigation mesh), "obstacle" (cut out of it) or "" (neither).
    std::string navigation;

    void fields(FieldVisitor& v) override;
    const std::string& tag() const { return object().tag(); }
    Rigidbody* attachedRigidbody() const;
    // The shape in the object's frame, at the object's world scale.
    virtual Shape shape(Vec3 scale) const = 0;
    // Triangles of the shape in world space, for the navigation mesh.
    virtual TriangleMesh worldTriangles() const;
    // The box the shape fills in world space (its centre, half extents and rotation).
    virtual OrientedBox worldBox() const;
    BodyId body() const { return body_; }

  private:
    friend class Physics;
    BodyId body_ = kNoBody;
};

class BoxCollider : public Collider {
  public:
    Vec3 size = Vec3::one();

    void fields(FieldVisitor& v) override;
    Shape shape(Vec3 scale) const override;
    TriangleMesh worldTriangles() const override;
    OrientedBox worldBox() const override;
};

class SphereCollider : public Collider {
  public:
    float radius = 0.5f;

    void fields(FieldVisitor& v) override;
    Shape shape(Vec3 scale) const override;
};

// Upright (along the object's y axis); `height` is end to end, caps included.
class CapsuleCollider : public Collider {
  public:
    float radius = 0.5f;
    float height = 2.0f;

    void fields(FieldVisitor& v) override;
    Shape shape(Vec3 scale) const override;
};

// Static triangles in the object's frame: "vertices" as "x y z" lines, "triangles" as "a b c".
class MeshCollider : public Collider {
  public:
    std::vector<std::string> vertices;
    std::vector<std::string> triangles;

    void fields(FieldVisitor& v) override;
    void created() override;
    void setMesh(TriangleMesh mesh);
    const TriangleMesh& mesh() const { return *mesh_; }
    Shape shape(Vec3 scale) const override;
    TriangleMesh worldTriangles() const override;

  private:
    std::shared_ptr<TriangleMesh> mesh_ = std::make_shared<TriangleMesh>();
};

// A height grid whose corner sits at the object's position: `size` is (width along x, height
// scale, length along z); `heights` holds one line per row along z, each with one number per
// column along x, scaled by size.y. No heights: flat ground of that size.
class TerrainCollider : public Collider {
  public:
    Vec3 size{100, 1, 100};
    std::vector<std::string> heights;

    void fields(FieldVisitor& v) override;
    void created() override;
    // Rebuilds the grid from `heights` (rows of columns+1 values each).
    void setHeights(int columns, int rows, std::span<const float> values);
    Shape shape(Vec3 scale) const override;
    TriangleMesh worldTriangles() const override;
    // The ground height under a world point (the object's y where no grid is).
    float sampleHeight(Vec3 worldPoint) const;

  private:
    int columns_ = 1;
    int rows_ = 1;
    std::vector<float> grid_{0, 0, 0, 0};
    std::shared_ptr<TriangleMesh> mesh_;
};

}  // namespace tarn

#pragma once

// Bullet's dynamic AABB tree broadphase, with its ray and sweep queries answered from a flat list
// of the trees' leaves instead of a walk down the trees. Continuous collision detection sweeps
// every fast projectile through the broadphase twice a step, and the walk visits dozens of nodes
// a sweep; four leaves at a time take a fraction of that.
//
// The answers are Bullet's own, in Bullet's order: the list holds the leaves in the order the walk
// reaches them (dynamic tree, then fixed tree; at each node the second child's subtree first), and
// a leaf is reported exactly when Bullet's slab test passes for it. A node's box contains its
// children's, and the slab test is monotone in the box, so the walk reports precisely the leaves
// that pass; the list repeats that test with the same single-precision operations. The trees
// themselves, their pairs and everything else stay Bullet's: the list is rebuilt whenever one of
// the broadphase's changing calls ran since the last query.

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include <cstdint>
#include <vector>

namespace tarn {

class LeafListBroadphase : public btDbvtBroadphase {
  public:
    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                   int shapeType, void* userPtr, int collisionFilterGroup,
                                   int collisionFilterMask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    void resetPool(btDispatcher* dispatcher) override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                 btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0),
                 const btVector3& aabbMax = btVector3(0, 0, 0)) override;

    // Checked queries (tests): every query also walks Bullet's trees and compares the leaves
    // reported, in order, before the callback sees them. Process-wide.
    static void setChecked(bool checked) { checked_ = checked; }
    static std::uint64_t checkedQueries() { return checkedQueries_; }
    static std::uint64_t mismatches() { return mismatches_; }

  private:
    using Lanes = float __attribute__((vector_size(16)));
    // Four leaves' boxes, one lane each.
    struct Group {
        Lanes minX, minY, minZ, maxX, maxY, maxZ;
    };
    static constexpr std::size_t kGroupsPerBlock = 4;
    static constexpr std::size_t kLeavesPerBlock = 4 * kGroupsPerBlock;
    struct LeafSet {
        std::vector<btBroadphaseProxy*> proxies;  // in Bullet's walking order
        std::vector<Group> groups;                // their boxes, four a group
        void clear() {
            proxies.clear();
            groups.clear();
        }
    };
    struct Query;

    void gather(const btDbvt& tree, LeafSet& set);
    void refresh();
    // Calls `report` for each leaf of `set` that the query's slab test passes, in order.
    template <class Report>
    static void forEachPassing(const LeafSet& set, const btVector3& rayFrom,
                               const btBroadphaseRayCallback& ray, const btVector3& aabbMin,
                               const btVector3& aabbMax, const Report& report);
    void checkedRayTest(const btVector3& rayFrom, const btVector3& rayTo,
                        btBroadphaseRayCallback& ray, const btVector3& aabbMin,
                        const btVector3& aabbMax);

    bool stale_ = true;
    int depth_ = 0;  // a query asked from inside a query's callback walks the trees
    LeafSet dynamicSet_;
    LeafSet fixedSet_;
    std::vector<const btDbvtNode*> walk_;

    inline static bool checked_ = false;
    inline static std::uint64_t checkedQueries_ = 0;
    inline static std::uint64_t mismatches_ = 0;
};

}  // namespace tarn

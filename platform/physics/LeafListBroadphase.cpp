/*
 * Answers broadphase ray and sweep queries by testing tree leaves four at a time from flat lists.
 * Calls that change the trees only raise a stale flag; the next outermost query rebuilds both
 * lists through refresh() and gather(), then forEachPassing() runs the slab test over the dynamic
 * set and after it the fixed set. The position of a leaf in its list ties a box lane to its proxy
 * and also sets the reporting order. In checked mode the same lists are compared with Bullet's own
 * walk, whose result is what reaches the callback.
 */
#include "platform/physics/LeafListBroadphase.h"

#include <bit>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tarn {
namespace {

using Lanes = float __attribute__((vector_size(16)));
using Mask = std::int32_t __attribute__((vector_size(16)));

Lanes splat(float v) {
    return Lanes{v, v, v, v};
}

// One bit per lane that is set.
unsigned bitsOf(Mask mask) {
#if defined(__SSE__)
    // Takes the top bit of each lane, which is enough because comparisons yield lanes of all ones
    // or all zeros. Lanes 0 and 2 set give 1 + 4 = 5, as in the branch below.
    return static_cast<unsigned>(_mm_movemask_ps(std::bit_cast<__m128>(mask)));
#else
    return (mask[0] != 0 ? 1u : 0u) | (mask[1] != 0 ? 2u : 0u) | (mask[2] != 0 ? 4u : 0u) |
           (mask[3] != 0 ? 8u : 0u);
#endif
}

Lanes pick(Mask mask, Lanes yes, Lanes no) {
    // Selects bit by bit, so each mask lane must be all ones or all zeros. A comparison with NaN
    // is false and therefore picks `no`.
    const Mask a = std::bit_cast<Mask>(yes);
    const Mask b = std::bit_cast<Mask>(no);
    return std::bit_cast<Lanes>((a & mask) | (b & ~mask));
}

// The leaves Bullet's walk reports, recorded instead of handled.
struct Recorder : btBroadphaseRayCallback {
    std::vector<const btBroadphaseProxy*> seen;
    // Bullet's walk reads the direction, signs and length from the callback it is given, so the
    // recorder must carry the ray's own values.
    explicit Recorder(const btBroadphaseRayCallback& ray) {
        m_rayDirectionInverse = ray.m_rayDirectionInverse;
        m_signs[0] = ray.m_signs[0];
        m_signs[1] = ray.m_signs[1];
        m_signs[2] = ray.m_signs[2];
        m_lambda_max = ray.m_lambda_max;
    }
    bool process(const btBroadphaseProxy* proxy) override {
        seen.push_back(proxy);
        return true;
    }
};

}  // namespace

btBroadphaseProxy* LeafListBroadphase::createProxy(const btVector3& aabbMin,
                                                   const btVector3& aabbMax, int shapeType,
                                                   void* userPtr, int collisionFilterGroup,
                                                   int collisionFilterMask,
                                                   btDispatcher* dispatcher) {
    // This and the four overrides below mark the lists stale and leave the work to Bullet.
    // Rebuilding waits for the next query, so many changes between two queries cost one rebuild.
    stale_ = true;
    return btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                         collisionFilterMask, dispatcher);
}

void LeafListBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    // Without the flag the list would keep a pointer to a proxy that no longer exists.
    stale_ = true;
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void LeafListBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin,
                                 const btVector3& aabbMax, btDispatcher* dispatcher) {
    stale_ = true;
    btDbvtBroadphase::setAabb(proxy, aabbMin, aabbMax, dispatcher);
}

void LeafListBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    stale_ = true;  // the trees are optimized and resting leaves move to the fixed tree here
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
}

void LeafListBroadphase::resetPool(btDispatcher* dispatcher) {
    stale_ = true;
    btDbvtBroadphase::resetPool(dispatcher);
}

void LeafListBroadphase::gather(const btDbvt& tree, LeafSet& set) {
    set.clear();
    if (tree.m_root == nullptr) {
        return;
    }
    // Bullet's walk: a stack, the first child pushed first, so the second child's subtree
    // comes first.
    walk_.clear();
    // For a root with children A and B, where B holds C and D, the stack yields D, C, A.
    walk_.push_back(tree.m_root);
    while (!walk_.empty()) {
        const btDbvtNode* node = walk_.back();
        walk_.pop_back();
        if (node->isinternal()) {
            walk_.push_back(node->childs[0]);
            walk_.push_back(node->childs[1]);
            continue;
        }
        // Leaf n sits in group n / 4, lane n % 4, so the sixth leaf (n = 5) is lane 1 of group 1;
        // forEachPassing() reverses this. A new group starts zeroed, and its unused lanes stay
        // zero boxes that may pass the test.
        const std::size_t lane = set.proxies.size() % 4;
        if (lane == 0) {
            set.groups.emplace_back();
        }
        Group& g = set.groups.back();
        const btVector3& lo = node->volume.Mins();
        const btVector3& hi = node->volume.Maxs();
        g.minX[lane] = lo.x();
        g.minY[lane] = lo.y();
        g.minZ[lane] = lo.z();
        g.maxX[lane] = hi.x();
        g.maxY[lane] = hi.y();
        g.maxZ[lane] = hi.z();
        set.proxies.push_back(static_cast<btBroadphaseProxy*>(node->data));
    }
}

void LeafListBroadphase::refresh() {
    if (!stale_) {
        return;
    }
    gather(m_sets[0], dynamicSet_);
    gather(m_sets[1], fixedSet_);
    // Cleared only once both lists match the trees, as a query relies on the two together.
    stale_ = false;
}

// btRayAabb2 on four boxes at once, with the same operations in the same order: the bounds are
// the box grown by the swept shape's box, each slab's entry and exit is (bound - from) * inverse
// direction, and the comparisons and their choices are Bullet's, so that every lane decides as
// the scalar test would, NaN included.
struct LeafListBroadphase::Query {
    Lanes fromX, fromY, fromZ, invX, invY, invZ;
    Lanes growMinX, growMinY, growMinZ, growMaxX, growMaxY, growMaxZ;
    Lanes lambdaMax, lambdaMin;
    bool flipX, flipY, flipZ;

    // The shape's maximum is subtracted from a box's minimum and its minimum from the box's
    // maximum: a box from 2 to 4 swept by a shape from -0.5 to 0.5 becomes 1.5 to 4.5. A flipped
    // axis is entered through its upper bound.
    Query(const btVector3& rayFrom, const btBroadphaseRayCallback& ray, const btVector3& aabbMin,
          const btVector3& aabbMax)
        : fromX(splat(rayFrom.x())),
          fromY(splat(rayFrom.y())),
          fromZ(splat(rayFrom.z())),
          invX(splat(ray.m_rayDirectionInverse.x())),
          invY(splat(ray.m_rayDirectionInverse.y())),
          invZ(splat(ray.m_rayDirectionInverse.z())),
          growMinX(splat(aabbMax.x())),
          growMinY(splat(aabbMax.y())),
          growMinZ(splat(aabbMax.z())),
          growMaxX(splat(aabbMin.x())),
          growMaxY(splat(aabbMin.y())),
          growMaxZ(splat(aabbMin.z())),
          lambdaMax(splat(ray.m_lambda_max)),
          lambdaMin(splat(0.0f)),
          flipX(ray.m_signs[0] != 0),
          flipY(ray.m_signs[1] != 0),
          flipZ(ray.m_signs[2] != 0) {}

    // One bit per box of the group that the ray meets.
    [[gnu::always_inline]] unsigned passing(const Group& g) const {
        const Lanes loX = g.minX - growMinX, hiX = g.maxX - growMaxX;
        Lanes tmin = ((flipX ? hiX : loX) - fromX) * invX;
        Lanes tmax = ((flipX ? loX : hiX) - fromX) * invX;
        // Each further slab can only narrow the interval: lanes already outside the ray are done.
        if (bitsOf((tmin < lambdaMax) & (tmax > lambdaMin)) == 0) {
            return 0;
        }
        const Lanes loY = g.minY - growMinY, hiY = g.maxY - growMaxY;
        const Lanes tymin = ((flipY ? hiY : loY) - fromY) * invY;
        const Lanes tymax = ((flipY ? loY : hiY) - fromY) * invY;
        // Written as "not outside" instead of "inside" because NaN makes both comparisons false,
        // and the scalar test lets such a lane go on. Rewriting it with <= would drop the lane.
        Mask pass = ~((tmin > tymax) | (tymin > tmax));
        // The interval keeps the latest entry and the earliest exit: entries at 1.5 and 2 leave 2.
        tmin = pick(tymin > tmin, tymin, tmin);
        tmax = pick(tymax < tmax, tymax, tmax);
        if (bitsOf(pass & (tmin < lambdaMax) & (tmax > lambdaMin)) == 0) {
            return 0;
        }
        const Lanes loZ = g.minZ - growMinZ, hiZ = g.maxZ - growMaxZ;
        const Lanes tzmin = ((flipZ ? hiZ : loZ) - fromZ) * invZ;
        const Lanes tzmax = ((flipZ ? loZ : hiZ) - fromZ) * invZ;
        pass &= ~((tmin > tzmax) | (tzmin > tmax));
        tmin = pick(tzmin > tmin, tzmin, tmin);
        tmax = pick(tzmax < tmax, tzmax, tmax);
        pass &= (tmin < lambdaMax) & (tmax > lambdaMin);
        return bitsOf(pass);
    }
};

template <class Report>
void LeafListBroadphase::forEachPassing(const LeafSet& set, const btVector3& rayFrom,
                                        const btBroadphaseRayCallback& ray,
                                        const btVector3& aabbMin, const btVector3& aabbMax,
                                        const Report& report) {
    const std::size_t leaves = set.proxies.size();
    if (leaves == 0) {
        return;
    }
    // Made once per set, so a length that the callback shortens while this set is reported does
    // not affect the set's remaining groups.
    const Query query(rayFrom, ray, aabbMin, aabbMax);
    const std::size_t groups = set.groups.size();
    for (std::size_t gi = 0; gi < groups; ++gi) {
        // Takes the lowest set bit first, which keeps the walking order. In group 2, bits 6 (lanes
        // 1 and 2) report leaf 9, become 6 & 5 = 4, report leaf 10, then become 0.
        for (unsigned bits = query.passing(set.groups[gi]); bits != 0; bits &= bits - 1) {
            const std::size_t leaf = gi * 4 + std::size_t(std::countr_zero(bits));
            if (leaf < leaves) {  // the last group's unused lanes
                report(set.proxies[leaf]);
            }
        }
    }
}

void LeafListBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                 btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                                 const btVector3& aabbMax) {
    // A nested query must not reach refresh(), which could clear and refill the lists that the
    // outer query is still looping over.
    if (depth_ > 0) {
        btDbvtBroadphase::rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
        return;
    }
    refresh();
    ++depth_;
    if (checked_) {
        checkedRayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
    } else {
        const auto report = [&rayCallback](const btBroadphaseProxy* proxy) {
            rayCallback.process(proxy);
        };
        // Bullet reads the ray's length again before the fixed tree.
        forEachPassing(dynamicSet_, rayFrom, rayCallback, aabbMin, aabbMax, report);
        forEachPassing(fixedSet_, rayFrom, rayCallback, aabbMin, aabbMax, report);
    }
    --depth_;
}

void LeafListBroadphase::checkedRayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                        btBroadphaseRayCallback& ray, const btVector3& aabbMin,
                                        const btVector3& aabbMax) {
    Recorder bullet(ray);
    btDbvtBroadphase::rayTest(rayFrom, rayTo, bullet, aabbMin, aabbMax);
    // Both answers are collected before ray.process() runs, because the callback may shorten the
    // ray and the two sides would then have tested different lengths.
    std::vector<const btBroadphaseProxy*> listed;
    const auto keep = [&listed](const btBroadphaseProxy* proxy) { listed.push_back(proxy); };
    forEachPassing(dynamicSet_, rayFrom, ray, aabbMin, aabbMax, keep);
    forEachPassing(fixedSet_, rayFrom, ray, aabbMin, aabbMax, keep);
    ++checkedQueries_;
    // Compares order as well as content; a difference is counted, not raised.
    if (listed != bullet.seen) {
        ++mismatches_;
    }
    // Bullet's answer goes on, whatever the list said.
    for (const btBroadphaseProxy* proxy : bullet.seen) {
        ray.process(proxy);
    }
}

}  // namespace tarn

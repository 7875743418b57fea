/*
 * Turns triangles and obstacle boxes into a single-tile Detour mesh, answers point and path
 * queries on it, and runs a Detour crowd over it. build() passes the geometry through Recast's
 * stages in a fixed order, each reading the product of the one before, and then hands the result
 * to Detour. NavigationCrowd keeps its own record beside each Detour agent, under the same index,
 * for what Detour does not track: the destination as a point, whether it was reached, and the
 * stopping distance.
 */
#include "platform/navigation/NavigationMesh.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarn {

namespace {

// Set on walkable polygons by build() and required by the query filter; the two must agree or
// queries find nothing.
constexpr unsigned short kWalkableFlag = 1;
constexpr int kMaxPathPolys = 512;
// Lower bound on the stopping distance, since agents with a stopping distance of 0 would hardly
// ever hit the target exactly.
constexpr float kArrivalDistance = 0.1f;

// Recast's intermediate products, freed on every path out of build().
struct RecastParts {
    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* compact = nullptr;
    rcContourSet* contours = nullptr;
    rcPolyMesh* polys = nullptr;
    rcPolyMeshDetail* detail = nullptr;
    ~RecastParts() {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
        rcFreePolyMesh(polys);
        rcFreePolyMeshDetail(detail);
    }
};

// The footprint of a box on the ground plane: the convex hull of its corners, counter-clockwise.
std::vector<std::array<float, 2>> footprint(const NavObstacle& box) {
    std::vector<std::array<float, 2>> points;
    // The three low bits of `i` choose the signs: 5 is binary 101, giving +x, -y, +z.
    for (int i = 0; i < 8; ++i) {
        const Vec3 h = box.halfExtents;
        const Vec3 corner{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
        const Vec3 p = box.center + box.rotation.normalized() * corner;
        points.push_back({p.x, p.z});
    }
    // Sorting by x and then z is what the hull pass below relies on. Removing duplicates folds the
    // eight corners of an unrotated box into four, as top and bottom corners coincide on the
    // plane.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    auto cross = [](const auto& o, const auto& a, const auto& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<std::array<float, 2>> hull(points.size() * 2);
    std::size_t k = 0;
    for (const auto& p : points) {
        // A cross product of zero or less means a right turn or a straight line, so the middle
        // point is dropped and collinear points do not stay in the hull.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) {
            --k;
        }
        hull[k++] = p;
    }
    // Walks back over the points for the other side of the hull. `lower` stops the popping from
    // eating into the side already finished.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
            --k;
        }
        hull[k++] = points[i];
    }
    // The walk ends on the point it started from, so the repeated last entry is cut off. A box
    // flattened to a line leaves two points here.
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

Vec3 toVec(const float* v) {
    return {v[0], v[1], v[2]};
}

}  // namespace

void NavGeometry::addTriangles(const TriangleMesh& mesh, Vec3 position, Quat rotation, Vec3 scale) {
    // Read before the new vertices go in, because the mesh's indices count from its own first
    // vertex. With 4 vertices already held, its index 0 becomes 4.
    const int base = int(vertices.size());
    for (const Vec3& v : mesh.vertices) {
        vertices.push_back(position + rotation.normalized() * Vec3::scale(v, scale));
    }
    for (const int i : mesh.indices) {
        indices.push_back(base + i);
    }
}

NavigationMesh::NavigationMesh() : filter_(std::make_unique<dtQueryFilter>()) {
    filter_->setIncludeFlags(kWalkableFlag);
    filter_->setExcludeFlags(0);
}

NavigationMesh::~NavigationMesh() {
    clear();
}

void NavigationMesh::clear() {
    // The query refers to the mesh and is freed first. Detour's free functions accept null, and
    // resetting the pointers makes a repeated clear() harmless and ready() false.
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(navMesh_);
    query_ = nullptr;
    navMesh_ = nullptr;
}

int NavigationMesh::polygonCount() const {
    if (navMesh_ == nullptr) {
        return 0;
    }
    int count = 0;
    const dtNavMesh& mesh = *navMesh_;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh.getTile(i);
        // Tile slots not in use have a null header.
        if (tile != nullptr && tile->header != nullptr) {
            count += tile->header->polyCount;
        }
    }
    return count;
}

bool NavigationMesh::build(const NavGeometry& geometry, const NavMeshSettings& s,
                           std::string& error) {
    // Drops the old mesh before anything is checked, so a failure at any stage leaves ready()
    // false. Whoever holds the old Detour mesh, such as a crowd, must let go of it before calling
    // this.
    clear();
    settings_ = s;
    if (geometry.empty() || geometry.vertices.empty()) {
        error = "navigation mesh: no walkable geometry";
        return false;
    }
    // Hands the vertices to Recast as one flat float array, which relies on Vec3 being exactly
    // three packed floats.
    const float* verts = &geometry.vertices.front().x;
    const int vertCount = int(geometry.vertices.size());
    const int* tris = geometry.indices.data();
    const int triCount = int(geometry.indices.size() / 3);

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Converts world units to cells, rounding to the cautious side: height and radius up, climb
    // down. The defaults give 2.0 / 0.1 = 20 cells of headroom, 0.4 / 0.1 = 4 of climb and 0.5 /
    // 0.25 = 2 of radius.
    cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(s.edgeMaxLength / cfg.cs);
    cfg.maxSimplificationError = s.edgeMaxError;
    // The setting is a side length in cells while Recast wants an area: 8 becomes 64 cells.
    cfg.minRegionArea = int(s.regionMinSize * s.regionMinSize);
    cfg.mergeRegionArea = int(s.regionMergeSize * s.regionMergeSize);
    cfg.maxVertsPerPoly = 6;
    // Recast takes 0 as no extra height sampling. The default 6 cells becomes 6 * 0.25 = 1.5 world
    // units.
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0 : cfg.cs * s.detailSampleDistance;
    cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;
    // The bounds come from the walkable vertices alone; obstacles never enlarge the grid.
    rcCalcBounds(verts, vertCount, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

    rcContext ctx(false);
    RecastParts parts;
    parts.solid = rcAllocHeightfield();
    if (parts.solid == nullptr || !rcCreateHeightfield(&ctx, *parts.solid, cfg.width, cfg.height,
                                                       cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        error = "navigation mesh: could not create the height field";
        return false;
    }
    // Starts at 0, Recast's null area; the marking step changes just the triangles within the
    // slope limit, so steeper ones are rasterized as unwalkable.
    std::vector<unsigned char> areas(std::size_t(triCount), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, vertCount, tris, triCount,
                            areas.data());
    if (!rcRasterizeTriangles(&ctx, verts, vertCount, tris, areas.data(), triCount, *parts.solid,
                              cfg.walkableClimb)) {
        error = "navigation mesh: could not rasterize the geometry";
        return false;
    }
    // The first filter can make low steps walkable again, while the next two only take walkability
    // away, so it has to run before them.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *parts.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *parts.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *parts.solid);

    parts.compact = rcAllocCompactHeightfield();
    if (parts.compact == nullptr ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *parts.solid,
                                   *parts.compact)) {
        error = "navigation mesh: could not build the compact height field";
        return false;
    }
    // Obstacles are cut out before the erosion, so that agents keep their radius off them too.
    for (const NavObstacle& box : geometry.obstacles) {
        const auto hull = footprint(box);
        if (hull.size() < 3) {
            continue;
        }
        std::vector<float> poly;
        for (const auto& p : hull) {
            poly.insert(poly.end(), {p[0], 0.0f, p[1]});
        }
        // The cut reaches from the agent height below the box's lowest corner up to its highest,
        // because a floor under a raised box lacks headroom. A box from 1.5 to 3 with agents 2
        // high removes floors between -0.5 and 3, including one at 0.
        float lo = std::numeric_limits<float>::max();
        float hi = std::numeric_limits<float>::lowest();
        for (int i = 0; i < 8; ++i) {
            const Vec3 h = box.halfExtents;
            const Vec3 c{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z};
            const float y = (box.center + box.rotation.normalized() * c).y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        rcMarkConvexPolyArea(&ctx, poly.data(), int(hull.size()), lo - s.agentHeight, hi,
                             RC_NULL_AREA, *parts.compact);
    }
    // Order matters: the distance field is computed from the eroded areas, and the regions are
    // grown from the distance field. The 0 is the border size, as there are no neighbouring tiles
    // to overlap with.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *parts.compact) ||
        !rcBuildDistanceField(&ctx, *parts.compact) ||
        !rcBuildRegions(&ctx, *parts.compact, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        error = "navigation mesh: could not build the regions";
        return false;
    }
    parts.contours = rcAllocContourSet();
    if (parts.contours == nullptr ||
        !rcBuildContours(&ctx, *parts.compact, cfg.maxSimplificationError, cfg.maxEdgeLen,
                         *parts.contours)) {
        error = "navigation mesh: could not build the contours";
        return false;
    }
    parts.polys = rcAllocPolyMesh();
    if (parts.polys == nullptr ||
        !rcBuildPolyMesh(&ctx, *parts.contours, cfg.maxVertsPerPoly, *parts.polys)) {
        error = "navigation mesh: could not build the polygons";
        return false;
    }
    parts.detail = rcAllocPolyMeshDetail();
    if (parts.detail == nullptr ||
        !rcBuildPolyMeshDetail(&ctx, *parts.polys, *parts.compact, cfg.detailSampleDist,
                               cfg.detailSampleMaxError, *parts.detail)) {
        error = "navigation mesh: could not build the detail mesh";
        return false;
    }
    if (parts.polys->npolys == 0) {
        error = "navigation mesh: nothing is walkable";
        return false;
    }
    // Polygons store vertex indices in 16 bits and Recast reserves 0xffff for an empty slot.
    if (parts.polys->nverts >= 0xffff) {
        error = "navigation mesh: too many vertices for one tile";
        return false;
    }
    // Recast does not fill in the flags; without this loop the filter would reject each polygon.
    for (int i = 0; i < parts.polys->npolys; ++i) {
        parts.polys->flags[i] = parts.polys->areas[i] == RC_WALKABLE_AREA ? kWalkableFlag : 0;
    }

    // The pointers are borrowed from `parts`. dtCreateNavMeshData copies what it needs into
    // `data`, so `parts` can be freed on return.
    dtNavMeshCreateParams params{};
    params.verts = parts.polys->verts;
    params.vertCount = parts.polys->nverts;
    params.polys = parts.polys->polys;
    params.polyAreas = parts.polys->areas;
    params.polyFlags = parts.polys->flags;
    params.polyCount = parts.polys->npolys;
    params.nvp = parts.polys->nvp;
    params.detailMeshes = parts.detail->meshes;
    params.detailVerts = parts.detail->verts;
    params.detailVertsCount = parts.detail->nverts;
    params.detailTris = parts.detail->tris;
    params.detailTriCount = parts.detail->ntris;
    // These three are in world units, unlike their namesakes in `cfg`, which count cells.
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    rcVcopy(params.bmin, parts.polys->bmin);
    rcVcopy(params.bmax, parts.polys->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;

    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        error = "navigation mesh: could not create the Detour data";
        return false;
    }
    navMesh_ = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA the mesh owns the buffer once init succeeds and frees it with itself.
    // Until then it belongs to this function, which is why the failure path frees it.
    if (navMesh_ == nullptr || dtStatusFailed(navMesh_->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        clear();
        error = "navigation mesh: could not initialise the Detour mesh";
        return false;
    }
    query_ = dtAllocNavMeshQuery();
    // The 2048 caps the nodes a single path search may use.
    if (query_ == nullptr || dtStatusFailed(query_->init(navMesh_, 2048))) {
        clear();
        error = "navigation mesh: could not initialise the query";
        return false;
    }
    return true;
}

std::optional<Vec3> NavigationMesh::nearestPoint(Vec3 point, Vec3 reach) const {
    if (query_ == nullptr) {
        return std::nullopt;
    }
    dtPolyRef ref = 0;
    float nearest[3];
    // Detour can report success and still find no polygon in the search box, leaving `ref` at 0,
    // so both are checked.
    if (dtStatusFailed(query_->findNearestPoly(&point.x, &reach.x, filter_.get(), &ref, nearest)) ||
        ref == 0) {
        return std::nullopt;
    }
    return toVec(nearest);
}

// Works in two steps: first the chain of polygons linking both ends, then the corners of the
// tightest line through that chain. Both ends are first moved to the nearest mesh point.
std::vector<Vec3> NavigationMesh::findPath(Vec3 from, Vec3 to) const {
    std::vector<Vec3> corners;
    if (query_ == nullptr) {
        return corners;
    }
    const float reach[3] = {2, 4, 2};
    dtPolyRef startRef = 0;
    dtPolyRef endRef = 0;
    float start[3];
    float end[3];
    query_->findNearestPoly(&from.x, reach, filter_.get(), &startRef, start);
    query_->findNearestPoly(&to.x, reach, filter_.get(), &endRef, end);
    // The refs start at 0, so this one test covers a failed search as well as an empty one.
    if (startRef == 0 || endRef == 0) {
        return corners;
    }
    std::vector<dtPolyRef> path(kMaxPathPolys);
    int count = 0;
    if (dtStatusFailed(query_->findPath(startRef, endRef, start, end, filter_.get(), path.data(),
                                        &count, kMaxPathPolys)) ||
        count == 0) {
        return corners;
    }
    std::vector<float> straight(std::size_t(kMaxPathPolys) * 3);
    int straightCount = 0;
    query_->findStraightPath(start, end, path.data(), count, straight.data(), nullptr, nullptr,
                             &straightCount, kMaxPathPolys);
    for (int i = 0; i < straightCount; ++i) {
        corners.push_back(toVec(&straight[std::size_t(i) * 3]));
    }
    return corners;
}

// ---------------------------------------------------------------------------------------------

namespace {

dtCrowdAgentParams detourParams(const NavAgentParams& p) {
    dtCrowdAgentParams d{};
    d.radius = p.radius;
    d.height = p.height;
    d.maxAcceleration = p.acceleration;
    d.maxSpeed = p.speed;
    // The ranges grow with the agent: a radius of 0.5 looks 6 units around for neighbours and
    // walls, and 15 units ahead for shortcuts along its path.
    d.collisionQueryRange = p.radius * 12.0f;
    d.pathOptimizationRange = p.radius * 30.0f;
    d.separationWeight = 2.0f;
    d.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    d.obstacleAvoidanceType = 3;
    // Filter 0 is the one the crowd's constructor overwrites with the mesh's own filter.
    d.queryFilterType = 0;
    return d;
}

}  // namespace

// Gives Detour as many slots as `agents_` has, so one id indexes both. If the mesh is not ready or
// init fails, `crowd_` stays null, addAgent() returns kNoAgent and valid() rejects each id.
NavigationCrowd::NavigationCrowd(const NavigationMesh& mesh, int maxAgents) : mesh_(mesh) {
    agents_.resize(std::size_t(std::max(1, maxAgents)));
    if (!mesh.ready()) {
        return;
    }
    crowd_ = dtAllocCrowd();
    // The 2.0 is the largest agent radius the crowd is set up for; Detour also derives from it the
    // search box that warp() uses.
    if (crowd_ == nullptr || !crowd_->init(int(agents_.size()), 2.0f, mesh.detourMesh())) {
        dtFreeCrowd(crowd_);
        crowd_ = nullptr;
        return;
    }
    *crowd_->getEditableFilter(0) = mesh.filter();
}

NavigationCrowd::~NavigationCrowd() {
    dtFreeCrowd(crowd_);
}

// The gate for calls that take an id. It has to pass before an id is used as an index or given to
// Detour, and it fails for kNoAgent and for removed agents.
bool NavigationCrowd::valid(NavAgentId id) const {
    return crowd_ != nullptr && id >= 0 && id < int(agents_.size()) &&
           agents_[std::size_t(id)].used;
}

NavAgentId NavigationCrowd::addAgent(Vec3 position, const NavAgentParams& params) {
    if (crowd_ == nullptr) {
        return kNoAgent;
    }
    const auto onMesh = mesh_.nearestPoint(position);
    if (!onMesh) {
        return kNoAgent;
    }
    const dtCrowdAgentParams d = detourParams(params);
    const int idx = crowd_->addAgent(&onMesh->x, &d);
    // Detour returns -1 when its slots are all taken.
    if (idx < 0 || idx >= int(agents_.size())) {
        return kNoAgent;
    }
    // Overwrites the whole record, so a reused slot inherits no destination from its former agent.
    agents_[std::size_t(idx)] = Agent{true, params, false, false, {}};
    return idx;
}

void NavigationCrowd::removeAgent(NavAgentId id) {
    if (!valid(id)) {
        return;
    }
    crowd_->removeAgent(id);
    agents_[std::size_t(id)] = Agent{};
}

int NavigationCrowd::agentCount() const {
    return int(
        std::count_if(agents_.begin(), agents_.end(), [](const Agent& a) { return a.used; }));
}

bool NavigationCrowd::setDestination(NavAgentId id, Vec3 destination) {
    if (!valid(id)) {
        return false;
    }
    const float reach[3] = {2, 4, 2};
    dtPolyRef ref = 0;
    float nearest[3];
    crowd_->getNavMeshQuery()->findNearestPoly(&destination.x, reach, crowd_->getFilter(0), &ref,
                                               nearest);
    // This only files the request; Detour plans the route during later updates. On failure the
    // record below is untouched, so an earlier destination stays in force.
    if (ref == 0 || !crowd_->requestMoveTarget(id, ref, nearest)) {
        return false;
    }
    Agent& a = agents_[std::size_t(id)];
    a.hasDestination = true;
    // Cleared so that update() watches an agent again after it had reached an earlier target.
    a.arrived = false;
    a.destination = toVec(nearest);
    return true;
}

void NavigationCrowd::stop(NavAgentId id) {
    if (!valid(id)) {
        return;
    }
    crowd_->resetMoveTarget(id);
    dtCrowdAgent* ag = crowd_->getEditableAgent(id);
    // Dropping the target does not clear the current velocity; without this the agent would coast
    // to a halt over the next updates.
    dtVset(ag->vel, 0, 0, 0);
    dtVset(ag->dvel, 0, 0, 0);
    agents_[std::size_t(id)].hasDestination = false;
    agents_[std::size_t(id)].arrived = false;
}

bool NavigationCrowd::warp(NavAgentId id, Vec3 position) {
    if (!valid(id)) {
        return false;
    }
    const float* reach = crowd_->getQueryHalfExtents();
    dtPolyRef ref = 0;
    float nearest[3];
    crowd_->getNavMeshQuery()->findNearestPoly(&position.x, reach, crowd_->getFilter(0), &ref,
                                               nearest);
    if (ref == 0) {
        return false;
    }
    dtCrowdAgent* ag = crowd_->getEditableAgent(id);
    // Rebuilds the agent's movement state as if it had just been added here: the corridor shrinks
    // to the polygon under it, and neighbours, corners and velocities belonging to the old place
    // are discarded. Leaving the corridor as it was would have Detour steer from a polygon the
    // agent no longer stands on.
    ag->corridor.reset(ref, nearest);
    ag->boundary.reset();
    ag->partial = false;
    ag->topologyOptTime = 0;
    ag->targetReplanTime = 0;
    ag->nneis = 0;
    ag->ncorners = 0;
    dtVset(ag->dvel, 0, 0, 0);
    dtVset(ag->nvel, 0, 0, 0);
    dtVset(ag->vel, 0, 0, 0);
    dtVcopy(ag->npos, nearest);
    ag->state = DT_CROWDAGENT_STATE_WALKING;
    const Agent& a = agents_[std::size_t(id)];
    // The old route began at the old place, so an agent still on its way asks for a new one to the
    // same destination.
    if (a.hasDestination && !a.arrived) {
        setDestination(id, a.destination);
    } else {
        crowd_->resetMoveTarget(id);
    }
    return true;
}

void NavigationCrowd::setParams(NavAgentId id, const NavAgentParams& params) {
    if (!valid(id)) {
        return;
    }
    // Kept here as well because Detour's parameters have no stopping distance; update() reads it
    // from this copy.
    agents_[std::size_t(id)].params = params;
    const dtCrowdAgentParams d = detourParams(params);
    crowd_->updateAgentParameters(id, &d);
}

NavAgentParams NavigationCrowd::params(NavAgentId id) const {
    return valid(id) ? agents_[std::size_t(id)].params : NavAgentParams{};
}

void NavigationCrowd::update(float dt) {
    if (crowd_ == nullptr || !(dt > 0)) {
        return;
    }
    crowd_->update(dt, nullptr);
    // Detour eases an agent towards its target without ever quite stopping; an agent that is
    // there (or within its stopping distance) is stopped, keeping its destination.
    for (int i = 0; i < int(agents_.size()); ++i) {
        Agent& a = agents_[std::size_t(i)];
        if (!a.used || !a.hasDestination || a.arrived) {
            continue;
        }
        const dtCrowdAgent* ag = crowd_->getAgent(i);
        // While a request is still being planned, the corners do not yet describe the new route,
        // so measuring them could signal arrival too early.
        if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) {
            continue;
        }
        const float left = remainingDistance(i);
        // A stopping distance of 0 still stops at 0.1, and one of 2 stops with 2 units left to go.
        if (left <= std::max(kArrivalDistance, a.params.stoppingDistance)) {
            a.arrived = true;
            // Only Detour's target is dropped. `hasDestination` stays set, so destination() still
            // reports where the agent went, and `arrived` keeps this loop from handling it again.
            crowd_->resetMoveTarget(i);
            dtCrowdAgent* edit = crowd_->getEditableAgent(i);
            dtVset(edit->vel, 0, 0, 0);
            dtVset(edit->dvel, 0, 0, 0);
        }
    }
}

Vec3 NavigationCrowd::position(NavAgentId id) const {
    return valid(id) ? toVec(crowd_->getAgent(id)->npos) : Vec3{};
}

Vec3 NavigationCrowd::velocity(NavAgentId id) const {
    return valid(id) ? toVec(crowd_->getAgent(id)->vel) : Vec3{};
}

bool NavigationCrowd::hasDestination(NavAgentId id) const {
    return valid(id) && agents_[std::size_t(id)].hasDestination;
}

Vec3 NavigationCrowd::destination(NavAgentId id) const {
    return valid(id) ? agents_[std::size_t(id)].destination : Vec3{};
}

bool NavigationCrowd::arrived(NavAgentId id) const {
    return valid(id) && agents_[std::size_t(id)].arrived;
}

float NavigationCrowd::remainingDistance(NavAgentId id) const {
    if (!valid(id)) {
        return 0;
    }
    const Agent& a = agents_[std::size_t(id)];
    if (!a.hasDestination || a.arrived) {
        return 0;
    }
    const dtCrowdAgent* ag = crowd_->getAgent(id);
    Vec3 at = toVec(ag->npos);
    float total = 0;
    bool reachedEnd = false;
    // Detour keeps just the next few corners of the route, so the sum follows those and notes
    // whether the last one is the end of the path.
    for (int i = 0; i < ag->ncorners; ++i) {
        const Vec3 corner = toVec(&ag->cornerVerts[i * 3]);
        total += Vec3::distance(at, corner);
        at = corner;
        reachedEnd = (ag->cornerFlags[i] & DT_STRAIGHTPATH_END) != 0;
    }
    // Beyond the last known corner the rest is taken as a straight line, so a long winding route
    // reads short until its end comes into view. From (0, 0, 0) with one corner at (3, 0, 0) and
    // the destination at (3, 0, 4), the result is 3 + 4 = 7.
    if (!reachedEnd) {
        total += Vec3::distance(at, a.destination);
    }
    return total;
}

}  // namespace tarn

// Tower fire: range, the height limit, the line of sight along the tower's forward probe, the
// rate, where and how a shot leaves, and no fire at home or at a dead raider.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/DataBase.h"
#include "enemy_fixture.h"
#include "platform/physics/Collider.h"
#include "platform/ui/ProjectileEffect.h"
#include "world/OnByShoot.h"
#include "world/TowerAttack.h"

namespace tarn {
namespace {

using testing::EnemyCity;

constexpr Vec3 kTower{60, 2, 50};

class TowerAttackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DataBase::ResetForTests();
        OnByShoot::xtFull = 1.0f;
        DataBase& store = DataBase::GetInstance();
        store.meName = "Tourist";
        store.meBlood = 100;  // keeps him alive under fire
    }
    std::unique_ptr<EnemyCity> open(const std::string& scene = "PlayerOut") {
        auto city = std::make_unique<EnemyCity>(server_.base());
        EXPECT_TRUE(city->load(scene));
        return city;
    }
    // Runs frames and collects the tower projectiles that appeared, by the frame they came in.
    struct Shot {
        int frame;
        Object* object;
    };
    static std::vector<Shot> watch(EnemyCity& city, int frames) {
        std::vector<Shot> shots;
        std::set<std::int32_t> seen;
        for (int i = 0; i < frames; ++i) {
            city.engine().runFrame();
            for (Object* o : city.engine().findAllWithTag("EnemyBullet")) {
                if (seen.insert(o->instanceId()).second) {
                    shots.push_back({i, o});
                }
            }
        }
        return shots;
    }
    static Object& blocker(EnemyCity& city, Vec3 at, const std::string& tag) {
        Object& wall = city.engine().createObject("Blocker");
        wall.setTag(tag);
        wall.setPosition(at);
        wall.addComponent<BoxCollider>().size = {4, 4, 1};
        return wall;
    }

    testing::GameServer server_;
};

TEST_F(TowerAttackTest, FiresOnlyWithinRangeShortOfZ140AndWithALineOfSight) {
    const struct {
        const char* what;
        Vec3 tower;
        Vec3 raider;
        const char* blockerTag;  // an object midway, nullptr for none
        Vec3 marker;             // the target marker, relative to the raider
        bool home;
        bool dead;
        bool fires;
    } cases[] = {
        {"49.9 units", kTower, kTower + Vec3{0, 0, 49.9f}, nullptr, {}, false, false, true},
        {"50.0 units", kTower, kTower + Vec3{0, 0, 50.0f}, nullptr, {}, false, false, false},
        {"sideways, 49.9", kTower, kTower + Vec3{-49.9f, 0, 0}, nullptr, {}, false, false, true},
        {"at z 140.0", {60, 2, 100}, {60, 2, 140.0f}, nullptr, {}, false, false, true},
        {"beyond z 140", {60, 2, 100}, {60, 2, 140.5f}, nullptr, {}, false, false, false},
        {"a tower in the way", kTower, kTower + Vec3{0, 0, 20}, "tower", {}, false, false, false},
        {"a tank in the way", kTower, kTower + Vec3{0, 0, 20}, "tower02", {}, false, false, false},
        {"a wall in the way", kTower, kTower + Vec3{0, 0, 20}, "Untagged", {}, false, false, true},
        {"nothing on the line",
         kTower,
         kTower + Vec3{0, 0, 20},
         nullptr,
         {0, 12, 0},
         false,
         false,
         false},
        {"at home", kTower, kTower + Vec3{0, 0, 20}, nullptr, {}, true, false, false},
        {"a dead raider", kTower, kTower + Vec3{0, 0, 20}, nullptr, {}, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::ResetForTests();
        DataBase& store = DataBase::GetInstance();
        store.meBlood = 100;
        store.isHome = c.home;
        store.isPlayerDeath = c.dead;
        auto city = open(c.home ? "PlayerIn" : "PlayerOut");
        city->player().setPosition(c.raider);
        city->marker().setLocalPosition(c.marker);
        if (c.blockerTag != nullptr) {
            blocker(*city, (c.tower + c.raider) * 0.5f, c.blockerTag);
        }
        city->spawn("Tower01", c.tower);
        const auto shots = watch(*city, 60);
        if (c.fires) {
            EXPECT_GE(shots.size(), 3u);
        } else {
            EXPECT_TRUE(shots.empty()) << shots.size() << " shots";
        }
    }
}

TEST_F(TowerAttackTest, AShotLeavesTheMuzzleTowardsTheRaiderAtTheRateDrawnEachFrame) {
    auto city = open();
    const Vec3 raider = kTower + Vec3{30, 0, 30};
    city->player().setPosition(raider);
    Object& tower = city->spawn("Tower01", kTower);
    auto& attack = *tower.getComponent<TowerAttack>();
    const auto shots = watch(*city, 180);  // 3 s
    ASSERT_GE(shots.size(), 10u);          // at least one every 0.3 s
    EXPECT_LE(shots.size(), 30u);          // at most one every 0.1 s
    for (std::size_t i = 1; i < shots.size(); ++i) {
        const float gap = static_cast<float>(shots[i].frame - shots[i - 1].frame) / 60.0f;
        EXPECT_GT(gap, 0.1f);
        EXPECT_LE(gap, 0.3f + 1.5f / 60.0f);
    }
    // The tower faces the raider.
    const Vec3 toRaider = (raider - kTower).normalized();
    EXPECT_GT(Vec3::dot(tower.forward(), toRaider), 0.9999f);
    EXPECT_GE(attack.xDistance, -1.5f);
    EXPECT_LE(attack.xDistance, 1.5f);
    EXPECT_GE(attack.interval, 0.1f);
    EXPECT_LE(attack.interval, 0.3f);
    // The raider is hit: health worn down or blood spent refilling it.
    EXPECT_TRUE(OnByShoot::xtFull < 1.0f || DataBase::GetInstance().intBlood > 0);
}

TEST_F(TowerAttackTest, AFreshShotStartsAtTheMuzzleAimedWithinTheScatterWithTheProbesNormal) {
    auto city = open();
    const Vec3 raider = kTower + Vec3{0, 0, 40};
    city->player().setPosition(raider);
    Object& tower = city->spawn("Tower01", kTower);
    Object* fresh = nullptr;
    for (int i = 0; i < 60 && fresh == nullptr; ++i) {
        city->engine().runFrame();
        fresh = city->engine().findWithTag("EnemyBullet");
    }
    ASSERT_NE(fresh, nullptr);
    // Not moved yet: it came after this frame's physics steps.
    const Vec3 muzzle = tower.findChild("Muzzle")->position();
    EXPECT_NEAR(Vec3::distance(fresh->position(), muzzle), 0, 1e-4f);
    EXPECT_NEAR(Vec3::distance(muzzle, kTower + Vec3{0, 0, 1.6f}), 0, 1e-4f);
    // Its forward line passes the raider's depth within 1.5 units to the side, at his height.
    const Vec3 f = fresh->forward();
    const float t = (raider.z - fresh->position().z) / f.z;
    const Vec3 across = fresh->position() + f * t;
    const float scatter = tower.getComponent<TowerAttack>()->xDistance;
    EXPECT_NEAR(across.x, raider.x + scatter, 1e-3f);
    EXPECT_LE(std::abs(across.x - raider.x), 1.5f + 1e-3f);
    EXPECT_NEAR(across.y, raider.y, 1e-3f);
    // The probe met the raider's capsule face on.
    const Vec3 normal = fresh->getComponent<ProjectileEffect>()->impactNormal;
    EXPECT_GT(Vec3::dot(normal, Vec3{0, 0, -1}), 0.999f);
    // One force along its forward: 4000 over one 0.02 s step on a mass of 1.
    auto* body = fresh->getComponent<Rigidbody>();
    ASSERT_NE(body, nullptr);
    const Ref<Object> flying = fresh;
    for (int i = 0; i < 3 && flying && body->velocity().length() == 0.0f; ++i) {
        city->engine().runFrame();
    }
    ASSERT_TRUE(flying);
    const Vec3 v = body->velocity();
    EXPECT_NEAR(v.length(), 80.0f, 0.5f);
    EXPECT_GT(Vec3::dot(v.normalized(), f), 0.999f);
}

}  // namespace
}  // namespace tarn

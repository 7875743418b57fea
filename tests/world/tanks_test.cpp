// Enemy tanks on the navigation mesh: waypoints in rotation from a process-wide counter, the
// chase and kill distances, the z limit of the chase, the rally once the raider is dead, a
// chase through Detour to the kill, and nothing at all in the home city.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBase.h"
#include "enemy_fixture.h"
#include "platform/navigation/NavAgent.h"
#include "platform/navigation/Navigation.h"
#include "world/NavigationMange.h"

namespace tarn {
namespace {

using testing::EnemyCity;

// The scene's own supply point, so a tank starts here on the navigation mesh.
constexpr Vec3 kSupplyPoint{58.9f, 0.6f, 15.6f};
// The same spot as the middle waypoint. The tests can tell a rally from a patrol only because the
// counter is reset to 0, which sends a first tank to x 90 instead.
constexpr Vec3 kRally{58.7f, 0.0f, 30.5f};

class TanksTest : public ::testing::Test {
  protected:
    // The store is one object for the whole process, so a waypoint counter or death flag left by
    // one test would steer the tanks of the next.
    void SetUp() override { DataBase::ResetForTests(); }
    // Values the tanks read at their start, such as intTower2 or isHome, must be in the store
    // before a tank is spawned. The checks are EXPECT because gtest's ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<EnemyCity> open(const std::string& scene = "PlayerOut") {
        auto city = std::make_unique<EnemyCity>(server_.base());
        EXPECT_TRUE(city->load(scene));
        EXPECT_TRUE(Navigation::of(city->engine()).mesh().ready());
        return city;
    }
    // A tank from the supply point, started (the raider stands far away, at his start).
    static NavigationMange& tank(EnemyCity& city) {
        Object& object = city.spawn("EnemyTank", kSupplyPoint);
        // The frame runs the tank's start, which in a raid adds its NavAgent and sets the first
        // destination. Before it, navAgent is not there to dereference.
        city.engine().runFrame();
        return *object.getComponent<NavigationMange>();
    }
    // Compares x and z only, so callers may pass a point at any height. A failed ASSERT leaves
    // just this helper, and the calling test runs on.
    static void expectHeadingFor(const NavAgent& agent, Vec3 point) {
        ASSERT_TRUE(agent.hasDestination());
        EXPECT_NEAR(agent.destination().x, point.x, 0.05f);
        EXPECT_NEAR(agent.destination().z, point.z, 0.05f);
    }

    testing::GameServer server_;
};

TEST_F(TanksTest, EachNewTankTakesTheNextWaypointWithARandomSpeed) {
    const struct {
        std::int32_t counter;  // intTower2 before the first tank
        std::vector<float> xs;
        // The counter wraps after three waypoints: from 0, four tanks take 90, 58.7, 36 and 90
        // again, leaving 1; from 2, two tanks take 36 and 90, also leaving 1.
        std::int32_t after;
    } cases[] = {
        {0, {90.0f, 58.7f, 36.0f, 90.0f}, 1},
        {2, {36.0f, 90.0f}, 1},  // continued from an earlier raid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        // SetUp runs once per test, not once per case, so each case clears the store itself.
        DataBase::ResetForTests();
        DataBase::GetInstance().intTower2 = c.counter;
        auto city = open();
        std::vector<float> speeds;
        for (const float x : c.xs) {
            NavigationMange& nav = tank(*city);
            ASSERT_TRUE(nav.navAgent);
            const NavAgent& agent = *nav.navAgent;
            EXPECT_EQ(nav.object().getComponent<NavAgent>(), &agent);
            expectHeadingFor(agent, {x, 0, 30.5f});
            EXPECT_EQ(agent.baseOffset, 0.6f);
            EXPECT_GE(agent.speed, 0.5f);
            EXPECT_LE(agent.speed, 6.0f);
            speeds.push_back(agent.speed);
        }
        EXPECT_EQ(DataBase::GetInstance().intTower2, c.after);
        EXPECT_NE(speeds.front(), speeds.back());
    }
}

// Pins both sides of each limit: the chase includes 50.0, the kill excludes 3.0, and the raider's
// z must be below 130. In the z cases he is only about 15 units away, so distance cannot be what
// holds the tank back.
TEST_F(TanksTest, ChaseAndKillDistancesAndTheZLimit) {
    const struct {
        const char* what;
        Vec3 tankAt;
        Vec3 raiderOffset;
        bool killed;
        bool chased;
    } cases[] = {
        {"50.0 units: chased", {40, 0, 60}, {50.0f, 0, 0}, false, true},
        {"50.02 units: left alone", {40, 0, 60}, {50.02f, 0, 0}, false, false},
        {"2.9 units: killed", {40, 0, 60}, {2.9f, 0, 0}, true, false},
        {"3.0 units: chased", {40, 0, 60}, {3.0f, 0, 0}, false, true},
        {"z 129.9: chased", {40, 0, 115}, {0, 0, 14.9f}, false, true},
        {"z 130.0: left alone", {40, 0, 115}, {0, 0, 15.0f}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::ResetForTests();
        auto city = open();
        NavigationMange& nav = tank(*city);
        NavAgent& agent = *nav.navAgent;
        ASSERT_TRUE(agent.warp(c.tankAt));
        // Read back after the warp, because the agent's base offset lifts the tank off the ground.
        // An offset from c.tankAt would give a different distance.
        const Vec3 tankAt = nav.object().position();
        const Vec3 raider = tankAt + c.raiderOffset;
        city->player().setPosition(raider);
        city->engine().runFrame();
        // The tight tolerance also requires the distance to be taken before the tank moves in this
        // frame.
        EXPECT_NEAR(nav.distanceTwo, c.raiderOffset.length(), 1e-5f);
        EXPECT_EQ(DataBase::GetInstance().isPlayerDeath, c.killed);
        if (c.killed) {
            expectHeadingFor(agent, kRally);  // the same frame sends it back
        } else if (c.chased) {
            expectHeadingFor(agent, raider);
        } else {
            expectHeadingFor(agent, {90, 0, 30.5f});  // still its waypoint
        }
    }
}

TEST_F(TanksTest, ADeadRaiderSendsEachTankToTheRallyPointOnce) {
    auto city = open();
    NavigationMange& nav = tank(*city);
    NavAgent& agent = *nav.navAgent;
    expectHeadingFor(agent, {90, 0, 30.5f});
    DataBase& store = DataBase::GetInstance();
    store.isPlayerDeath = true;
    city->engine().runFrame();
    expectHeadingFor(agent, kRally);
    EXPECT_TRUE(nav.isMSeting);

    // Respawned close by: the chase resumes.
    store.isPlayerDeath = false;
    // About 14 units away, well inside the chase distance.
    const Vec3 raider = nav.object().position() + Vec3{10, 0, 10};
    city->player().setPosition(raider);
    city->engine().runFrame();
    expectHeadingFor(agent, raider);
    // Dead again, far away: no second rally order.
    city->player().setPosition({60, 1, 100});
    store.isPlayerDeath = true;
    // The raider is now some 84 units off, so no chase order can replace the old destination. It
    // would change only if isMSeting, still set from the first death, let a second rally through.
    city->engine().runFrames(5);
    expectHeadingFor(agent, raider);
}

TEST_F(TanksTest, ATankDrivesToTheRaiderAndKillsHimAtContactRange) {
    auto city = open();
    NavigationMange& nav = tank(*city);
    // A drawn speed could be as low as 0.5, and the drive would then take about 30 seconds, far
    // beyond the 600 frames allowed.
    nav.navAgent->speed = 6.0f;
    // About 18.4 units away on the ground, which leaves some 15.4 to drive before the distance
    // drops below 3.
    const Vec3 raider = nav.object().position() + Vec3{-12, 0.4f, 14};
    city->player().setPosition(raider);
    const DataBase& store = DataBase::GetInstance();
    int frames = 0;
    while (!store.isPlayerDeath && frames < 600) {
        city->engine().runFrame();
        ++frames;
    }
    ASSERT_TRUE(store.isPlayerDeath) << "the tank stopped " << nav.distanceTwo << " away";
    EXPECT_LT(nav.distanceTwo, 3.0f);
    EXPECT_GT(frames, 60);  // it drove there: about 15 units at 6 units a second
    expectHeadingFor(*nav.navAgent, kRally);
}

TEST_F(TanksTest, InTheHomeCityATankDoesNothing) {
    DataBase& store = DataBase::GetInstance();
    store.isHome = true;
    // Starting from 1 rather than 0 would reveal a reset of the counter as well as a waypoint
    // taken.
    store.intTower2 = 1;
    auto city = open("PlayerIn");
    NavigationMange& nav = tank(*city);
    // One unit away is well within kill range, so only the scene keeps the raider alive.
    city->player().setPosition(nav.object().position() + Vec3{1, 0, 0});
    city->engine().runFrames(10);
    EXPECT_EQ(nav.strSceneName, "PlayerIn");
    EXPECT_EQ(nav.object().getComponent<NavAgent>(), nullptr);
    EXPECT_FALSE(nav.navAgent);
    EXPECT_EQ(store.intTower2, 1);
    EXPECT_FALSE(store.isPlayerDeath);
    // Still its initial value: the distance is not even measured here.
    EXPECT_EQ(nav.distanceTwo, 0.0f);
}

}  // namespace
}  // namespace tarn

// Towers and tanks under the raider's fire: two in-range hits destroy one and pay the raid,
// out-of-range hits do not harm them, the shared bar and counter in a raid, and the second
// destructible kind that falls on the 51st out-of-range hit and pays nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/DataBase.h"
#include "enemy_fixture.h"
#include "platform/navigation/NavAgent.h"
#include "world/MangeTower.h"
#include "world/MangeTower02.h"

namespace tarn {
namespace {

using testing::EnemyCity;

// Every test starts from a freshly reset store, since DataBase is process-wide and would carry
// gold, counters and flags from one test into the next.
class TowerDamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DataBase::ResetForTests();
        DataBase::GetInstance().isHome = false;
    }
    std::unique_ptr<EnemyCity> open(const std::string& scene = "PlayerOut") {
        auto city = std::make_unique<EnemyCity>(server_.base());
        EXPECT_TRUE(city->load(scene));
        return city;
    }
    // A target well away from the raider, started and (a tank) held where it stands.
    static Object& place(EnemyCity& city, const std::string& templateName) {
        // The frame runs before the agent lookup so that the target's components have started. A
        // tank is then stopped, because the tests keep its position from here and compare the
        // explosion's place with it.
        Object& target = city.spawn(templateName, {20, 2, 20});
        city.engine().runFrame();
        if (auto* agent = target.getComponent<NavAgent>()) {
            agent->stop();
        }
        return target;
    }
    static std::size_t count(const std::vector<std::string>& sounds, const std::string& name) {
        return static_cast<std::size_t>(std::count(sounds.begin(), sounds.end(), name));
    }

    testing::GameServer server_;
};

TEST_F(TowerDamageTest, HitsDestroyAndPayByKind) {
    const struct {
        const char* what;
        const char* templateName;
        // Templates fired one after another; the row describes the state after the last one.
        std::vector<std::string> shots;
        bool destroyed;
        std::int32_t earned;
        std::int32_t towersLeft;  // intNumOne, from 3
        std::int32_t tanksLeft;   // intNum, from 3
        // A destroyed target leaves the bar full again, so a fall reads 1.0 and not 0.
        float bar;                // the shared bar afterwards
    } cases[] = {
        {"one hit on a tower", "Tower01", {"Bullet"}, false, 0, 3, 3, 0.5f},
        {"a tower falls", "Tower01", {"Bullet", "Bullet"}, true, 200, 2, 3, 1.0f},
        {"a tank falls", "EnemyTank", {"Bullet", "Bullet"}, true, 350, 3, 2, 1.0f},
        {"out of range harms no tower", "Tower01", std::vector<std::string>(6, "BulletNot"), false,
         0, 3, 3, 1.0f},
        {"out of range, then in range",
         "Tower01",
         {"BulletNot", "Bullet", "BulletNot"},
         false,
         0,
         3,
         3,
         0.5f},
        {"the other kind, two hits", "Crate", {"Bullet", "Bullet"}, true, 0, 3, 3, 1.0f},
        {"the other kind, 50 weak hits", "Crate", std::vector<std::string>(50, "BulletNot"), false,
         0, 3, 3, 1.0f - 50 * 0.02f},
        {"the other kind, the 51st", "Crate", std::vector<std::string>(51, "BulletNot"), true, 0, 3,
         3, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so each row needs its own reset and its own city.
        DataBase::ResetForTests();
        auto city = open();
        DataBase& store = DataBase::GetInstance();
        // Non-zero starts make a wrong change visible in either direction: a fallen tower must
        // give 2 towers, 3 tanks and 300 gold.
        store.intNumOne = 3;
        store.intNum = 3;
        store.intEarnGold = 100;
        Object& target = place(*city, c.templateName);
        // The Ref turns false once the object is destroyed, while the plain reference must not be
        // used after that. The position is copied beforehand for the same reason.
        const Ref<Object> alive = &target;
        const Vec3 at = target.position();
        for (const std::string& shot : c.shots) {
            // Checked before each shot, so the target must survive all but the last. In the 51-hit
            // row a fall on the 50th would stop the test here.
            ASSERT_TRUE(alive) << "fell before the last hit";
            ASSERT_TRUE(city->shoot(shot, target)) << shot;
        }
        EXPECT_EQ(!alive, c.destroyed);
        EXPECT_EQ(store.intEarnGold, 100 + c.earned);
        EXPECT_EQ(store.intNumOne, c.towersLeft);
        EXPECT_EQ(store.intNum, c.tanksLeft);
        // After 50 weak hits the expected bar is 1 - 50 * 0.02 = 0, yet the crate must still
        // stand; the tolerance absorbs float rounding.
        EXPECT_NEAR(city->tagged<Slider>("EnemySlider")->value, c.bar, 1e-5f);
        if (std::string(c.templateName) != "Crate") {
            EXPECT_EQ(city->tagged<Label>("GoldEarn")->text, std::to_string(100 + c.earned));
        }
        const auto sounds = city->played();
        EXPECT_EQ(count(sounds, "Explosion"), c.destroyed ? 1u : 0u);
        Object* effect = city->engine().find("Explosion(Clone)");
        EXPECT_EQ(effect != nullptr, c.destroyed);
        if (effect != nullptr) {
            EXPECT_NEAR(Vec3::distance(effect->position(), at), 0, 1e-4f);
            // At 60 frames a second, 151 frames last about 2.52 s, just past the effect's 2.5 s.
            city->engine().runFrames(151);  // 2.5 s after the fall, and a frame
            EXPECT_EQ(city->engine().find("Explosion(Clone)"), nullptr);
        }
    }
}

TEST_F(TowerDamageTest, EachContactShowsTheTouchedOnesHealthOnTheSharedBar) {
    auto city = open();
    Object& first = place(*city, "Tower01");
    Object& second = city->spawn("EnemyTank", {40, 2, 20});
    city->engine().runFrame();
    ASSERT_TRUE(city->shoot("Bullet", first));
    EXPECT_NEAR(city->tagged<Slider>("EnemySlider")->value, 0.5f, 1e-6f);
    ASSERT_TRUE(city->shoot("Stone", second));  // no harm, but the bar shows the tank's health
    EXPECT_NEAR(city->tagged<Slider>("EnemySlider")->value, 1.0f, 1e-6f);
    // The bar now reads 1.0 while the tower keeps its 0.5, so the bar only displays health and
    // does not store it.
    EXPECT_NEAR(first.getComponent<MangeTower>()->xtFull, 0.5f, 1e-6f);
}

TEST_F(TowerDamageTest, ATowerHitByAnObjectTaggedTower01IsLeftAlone) {
    auto city = open();
    Object& crate = place(*city, "Crate");
    // This leaves the crate at half health, so one more counted hit would destroy it.
    ASSERT_TRUE(city->shoot("Bullet", crate));
    // A value no hit would produce here, so any write to the bar shows up.
    city->tagged<Slider>("EnemySlider")->setValue(0.25f);
    // Launched by hand because the tag must change before contact. It starts 2.5 units short and
    // flies along +z at 25 units per second whatever its mass, so it covers the gap in about 0.1
    // s.
    Object& marked = city->spawn("Bullet", crate.position() + Vec3{0, 0, -2.5f});
    marked.setTag("tower01");
    marked.getComponent<Rigidbody>()->addForce({0, 0, 25}, ForceMode::VelocityChange);
    const Ref<Object> flying = &marked;
    for (int i = 0; i < 120 && flying; ++i) {
        city->engine().runFrame();
    }
    ASSERT_FALSE(flying);
    EXPECT_NEAR(crate.getComponent<MangeTower02>()->xtFull, 0.5f, 1e-6f);
    EXPECT_EQ(city->tagged<Slider>("EnemySlider")->value, 0.25f);  // not even the bar
}

TEST_F(TowerDamageTest, AtHomeATowerFallsTheSameWayButShowsNothing) {
    // Set before the scene loads, so code that runs during loading already sees the home state.
    DataBase::GetInstance().isHome = true;
    auto city = open("PlayerIn");
    DataBase& store = DataBase::GetInstance();
    store.intNumOne = 2;
    city->tagged<Label>("GoldEarn")->text = "home";
    city->tagged<Slider>("EnemySlider")->setValue(0.25f);
    Object& tower = place(*city, "Tower01");
    const Ref<Object> alive = &tower;
    ASSERT_TRUE(city->shoot("Bullet", tower));
    ASSERT_TRUE(city->shoot("Bullet", tower));
    EXPECT_FALSE(alive);
    EXPECT_EQ(store.intNumOne, 1);
    // The fall still pays the tower's 200 and lowers the counter from 2 to 1; only the label and
    // the bar keep their preset values.
    EXPECT_EQ(store.intEarnGold, 200);
    EXPECT_EQ(city->tagged<Label>("GoldEarn")->text, "home");
    EXPECT_EQ(city->tagged<Slider>("EnemySlider")->value, 0.25f);
}

}  // namespace
}  // namespace tarn

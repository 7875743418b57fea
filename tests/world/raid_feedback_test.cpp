// What the raider sees and hears of his state, on the real raid scene: a hit flashes the screen
// and sounds, a blood unit spent rises as "−1 blood", a reload shows its ring filling over 2.5 s
// with its sound, fire held on an empty magazine clicks at the firing interval, the sight says
// whether a shot would do damage (within 48 units), and every tower and tank carries a bar of
// its health.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Gauges.h"
#include "platform/ui/MeshRenderer.h"
#include "platform/ui/Widgets.h"
#include "world/ButtonEvent.h"
#include "world/MangeTower.h"
#include "world/OnByShoot.h"
#include "world/RaidFeedback.h"
#include "world/RayCircleOut.h"

namespace tarn {
namespace {

class FeedbackRaid {
  public:
    explicit FeedbackRaid(const std::string& layout = "")
        : engine_([] {
              EngineOptions options;
              options.assetsDir = std::string(TARN_SOURCE_DIR) + "/assets";
              options.settings.language = "English";
              options.settings.serverBase = "http://127.0.0.1:1";
              return options;
          }()) {
        registerGame(engine_);
        Object& table = engine_.createObject("TextTable");
        table.attach(engine_.registry().create("LanguageMange"));
        engine_.keepAcrossLoads(table);
        Object& sounds = engine_.createObject("SoundPlayer");
        sounds.attach(engine_.registry().create("AudioSource"));
        sounds.attach(engine_.registry().create("SoundMange"));
        DataBase& store = DataBase::GetInstance();
        store.meName = "raider";
        store.eyTowerInfo = layout;
        store.eyMoney = 0;
        store.eyBlood = 0;
        loaded_ = engine_.scenes().loadNow("PlayerOut");
        engine_.runFrame();
        engine_.audio().takePlayed();
    }
    bool loaded() const { return loaded_; }
    Engine& engine() { return engine_; }
    Object& player() { return *engine_.findPath("/Player"); }
    template <class T>
    T& widget(const std::string& name) {
        return *engine_.findPath("/RaidFeedback/" + name)->getComponent<T>();
    }
    bool shown(const std::string& name) {
        return engine_.findPath("/RaidFeedback/" + name)->activeInHierarchy();
    }
    int played(const std::string& clip) {
        const auto names = engine_.audio().takePlayed();
        return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const auto& n) {
            return n.find(clip) != std::string::npos;
        }));
    }
    // A tower's projectile sent at the raider from 2.5 units ahead; false when it never landed.
    bool shootAtPlayer() {
        Object& target = player();
        const Vec3 offset = target.forward() * 2.5f;
        Object& shot =
            engine_.instantiate(*engine_.findTemplate("TowerBullet"),
                                target.position() + offset + Vec3{0, 0.5f, 0}, Quat::identity());
        shot.getComponent<Rigidbody>()->addForce(-offset.normalized() * 25.0f,
                                                 ForceMode::VelocityChange);
        const Ref<Object> flying = &shot;
        for (int i = 0; i < 120 && flying; ++i) {
            engine_.runFrame();
        }
        return !flying;
    }
    void runSeconds(double seconds) { engine_.runFrames(static_cast<int>(seconds * 60 + 0.5)); }

  private:
    Engine engine_;
    bool loaded_ = false;
};

class RaidFeedbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DataBase::ResetForTests();
        OnByShoot::xtFull = 1.0f;
        ButtonEvent::intDown = 0;
    }
    void TearDown() override { ButtonEvent::intDown = 0; }
};

TEST_F(RaidFeedbackTest, AHitFlashesAndSoundsAndSpentBloodRises) {
    FeedbackRaid raid;
    ASSERT_TRUE(raid.loaded());
    DataBase::GetInstance().meBlood = 2;
    // Walk in under the wall, out of the towers' reach, where shots are sent at him by hand.
    raid.player().setPosition({58.8f, 1.0f, 120.0f});
    raid.engine().runFrames(2);
    raid.played("");
    EXPECT_FALSE(raid.shown("HitFlash"));

    ASSERT_TRUE(raid.shootAtPlayer());
    EXPECT_NEAR(OnByShoot::xtFull, 0.7f, 1e-4f);
    EXPECT_TRUE(raid.shown("HitFlash"));
    EXPECT_EQ(raid.played("Hit"), 1);
    EXPECT_FALSE(raid.shown("BloodSpent"));
    raid.runSeconds(0.3);
    EXPECT_FALSE(raid.shown("HitFlash"));

    // The fourth hit empties the bar and one blood refills it: a hit, and "−1 blood".
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(raid.shootAtPlayer());
    }
    EXPECT_EQ(DataBase::GetInstance().meBlood, 1);
    EXPECT_TRUE(raid.shown("HitFlash"));
    EXPECT_EQ(raid.played("Hit"), 3);
    ASSERT_TRUE(raid.shown("BloodSpent"));
    EXPECT_EQ(raid.widget<Label>("BloodSpent").plainText(),
              LanguageMange::Text("FeedbackBloodSpent"));
    EXPECT_EQ(LanguageMange::Text("FeedbackBloodSpent"), "\u22121 blood");
    const float risenFrom = raid.widget<Label>("BloodSpent").anchoredPosition.y;
    raid.runSeconds(1.0);
    EXPECT_GT(raid.widget<Label>("BloodSpent").anchoredPosition.y, risenFrom + 20);
    raid.runSeconds(0.6);
    EXPECT_FALSE(raid.shown("BloodSpent"));
}

TEST_F(RaidFeedbackTest, TheRespawnShowsTheBloodItCost) {
    FeedbackRaid raid;
    ASSERT_TRUE(raid.loaded());
    DataBase& store = DataBase::GetInstance();
    store.meBlood = 3;
    store.isPlayerDeath = true;  // as a tank's contact leaves him
    raid.engine().runFrames(2);
    EXPECT_EQ(store.meBlood, 2);
    EXPECT_TRUE(raid.shown("BloodSpent"));
}

TEST_F(RaidFeedbackTest, AReloadShowsItsRingAndSoundsOnce) {
    FeedbackRaid raid;
    ASSERT_TRUE(raid.loaded());
    auto* weapon = raid.engine().findComponent<RayCircleOut>();
    weapon->intBullet = 3;
    EXPECT_FALSE(raid.shown("ReloadRing"));
    weapon->AddBullet();
    raid.engine().runFrame();
    EXPECT_TRUE(raid.shown("ReloadRing"));
    EXPECT_EQ(raid.played("Reload"), 1);
    raid.runSeconds(1.0);
    EXPECT_NEAR(raid.widget<RingGauge>("ReloadRing").value, 0.4f, 0.02f);
    raid.runSeconds(1.6);
    EXPECT_FALSE(raid.shown("ReloadRing"));
    EXPECT_EQ(raid.played("Reload"), 0);
}

TEST_F(RaidFeedbackTest, FireOnAnEmptyMagazineClicksAtTheFiringInterval) {
    const struct {
        int rounds;
        int clicks;  // in one second of fire held
    } cases[] = {{0, 3}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rounds);
        FeedbackRaid raid;
        ASSERT_TRUE(raid.loaded());
        raid.engine().findComponent<RayCircleOut>()->intBullet = c.rounds;
        ButtonEvent::intDown = 1;
        raid.runSeconds(1.0);
        ButtonEvent::intDown = 0;
        EXPECT_EQ(raid.played("EmptyClick"), c.clicks);
    }
}

TEST_F(RaidFeedbackTest, TheSightSaysWhetherAShotWouldDoDamage) {
    FeedbackRaid raid;
    ASSERT_TRUE(raid.loaded());
    // High above the city, looking level at a wall put up ahead of him and nothing else.
    Object& player = raid.player();
    player.setPosition({58.8f, 60.0f, 100.0f});
    Object& wall = raid.engine().createObject("Wall");
    wall.addComponent<BoxCollider>().size = {60, 60, 1};
    const struct {
        float distance;
        const char* key;
    } cases[] = {{20, "FeedbackInRange"}, {80, "FeedbackOutOfRange"}, {30, "FeedbackInRange"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        wall.setPosition(player.position() + player.forward() * c.distance);
        raid.engine().runFrames(3);
        ASSERT_TRUE(raid.shown("RangeLabel"));
        EXPECT_EQ(raid.widget<Label>("RangeLabel").plainText(), LanguageMange::Text(c.key));
    }
}

TEST_F(RaidFeedbackTest, TowersAndTanksCarryABarOfTheirHealth) {
    FeedbackRaid raid("-1:Tower01(Clone):56.8:2.0:95.2]");
    ASSERT_TRUE(raid.loaded());
    raid.engine().runFrames(2);
    Object* tower = nullptr;
    for (Object* o : raid.engine().findAllWithTag("tower")) {
        tower = o;
    }
    ASSERT_NE(tower, nullptr);
    Object* healthFill = nullptr;
    for (const auto& child : tower->children()) {
        if (child->name() == "HealthBack") {
            healthFill = child->child(0);
        }
    }
    ASSERT_NE(healthFill, nullptr);
    auto* renderer = healthFill->getComponent<MeshRenderer>();
    EXPECT_NEAR(renderer->size.x, 2.4f, 1e-4f);
    tower->getComponent<MangeTower>()->xtFull = 0.5f;  // as one in-range hit leaves it
    raid.engine().runFrame();
    EXPECT_NEAR(renderer->size.x, 1.2f, 1e-4f);
    EXPECT_NEAR(renderer->center.x, -0.6f, 1e-4f);  // it shrinks from its right end
    // Tanks carry one too.
    Object* tank = raid.engine().findTemplate("EnemyTank");
    ASSERT_NE(tank, nullptr);
    bool tankBar = false;
    for (const auto& child : tank->children()) {
        tankBar = tankBar || (child->name() == "HealthBack" && child->child(0) != nullptr &&
                              child->child(0)->getComponent<HealthBar>() != nullptr);
    }
    EXPECT_TRUE(tankBar);
}

}  // namespace
}  // namespace tarn

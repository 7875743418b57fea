// Tower placement in the home city and the tower layout string: the records placement writes,
// the checks in their order, the red marker, and the rule by which a layout is read back.

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/Login.h"
#include "player_fixture.h"
#include "world/CreateTower.h"
#include "world/TowerLayout.h"

namespace tarn {
namespace {

using testing::PlayerWorld;
using testing::text;

TEST(TowerLayout, NumbersHaveOneDecimalRounded) {
    const struct {
        float value;
        const char* written;
    } cases[] = {
        {12.345f, "12.3"}, {12.36f, "12.4"}, {2.0f, "2.0"},        {-3.0f, "-3.0"},
        {56.8f, "56.8"},   {0.0f, "0.0"},    {-0.04f, "0.0"},      {-12.36f, "-12.4"},
        {99.96f, "100.0"}, {0.05f, "0.1"},   {1e7f, "10000000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutNumber(c.value), c.written) << c.value;
    }
}

// A decimal comma, as a device set to German or French would write numbers.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(TowerLayout, NumbersIgnoreTheLocale) {
    const std::locale before = std::locale::global(std::locale(std::locale(), new CommaDecimal));
    // The C library's locale too, where the system has one with a decimal comma.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            break;
        }
    }
    const std::string written = TowerRecord(-7, "Tower01(Clone)", {56.8f, 2.0f, -3.25f});
    const auto read = TowerLayoutPositions("1:Tower01(Clone):56.8:2.0:-3.2]");
    std::setlocale(LC_ALL, "C");
    std::locale::global(before);
    // -3.25 lies exactly between two tenths: the nearer even one is written.
    EXPECT_EQ(written, "-7:Tower01(Clone):56.8:2.0:-3.2]");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FLOAT_EQ(read[0].x, 56.8f);
    EXPECT_FLOAT_EQ(read[0].z, -3.2f);
}

TEST(TowerLayout, ReadingRuleSkipsWhatItCannotBuild) {
    const struct {
        const char* layout;
        std::vector<Vec3> built;
    } cases[] = {
        {"", {}},
        {"]", {}},
        {"]]]", {}},
        {"-328080:Tower01(Clone):56.8:2.0:60.0]-328112:Tower01(Clone):67.8:2.0:65.3]",
         {{56.8f, 2.0f, 60.0f}, {67.8f, 2.0f, 65.3f}}},
        {"1:Tower01(Clone):56.8:2.0:60.0", {{56.8f, 2.0f, 60.0f}}},  // no final ']'
        {"1:Tower01(Clone):56.8:2.0]", {}},                          // four fields
        {"1:Tower01(Clone):56.8:2.0:60.0:7]", {}},                   // six fields
        {"1:Tower02(Clone):56.8:2.0:60.0]", {}},                     // another name
        {"1:tower01(clone):56.8:2.0:60.0]", {}},
        {"1:Tower01(Clone) :56.8:2.0:60.0]", {}},
        {"1:Tower01(Clone):abc:2.0:60.0]", {}},
        {"1:Tower01(Clone):56,8:2.0:60.0]", {}},
        {"1:Tower01(Clone)::2.0:60.0]", {}},
        {"1:Tower01(Clone):nan:2.0:60.0]", {}},
        {"1:Tower01(Clone):inf:2.0:60.0]", {}},
        {"1:Tower01(Clone):1e3:2.0:60.0]", {}},
        {"1:Tower01(Clone): 5.0:2.0:60.0]", {}},
        // The id is never read; records are neither de-duplicated nor limited to z 98.
        {"x:Tower01(Clone):5:2.0:120.5]x:Tower01(Clone):5:2.0:120.5]",
         {{5, 2, 120.5f}, {5, 2, 120.5f}}},
        // A bad record among good ones costs only itself.
        {"1:Tower01(Clone):1.0:2.0:3.0]junk]2:Tower01(Clone):4.0:2.0:x]3:Tower01(Clone):-7.5:"
         "2.0:8.0]",
         {{1, 2, 3}, {-7.5f, 2, 8}}},
    };
    for (const auto& c : cases) {
        const std::vector<Vec3> read = TowerLayoutPositions(c.layout);
        ASSERT_EQ(read.size(), c.built.size()) << c.layout;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_TRUE(testing::near(read[i], c.built[i])) << c.layout << " #" << i;
        }
    }
    EXPECT_EQ(TowerLayoutPositions(Login::GuestTowerLayout()).size(), 16u);
}

// The home city as placement needs it: the player facing +z, the gold counter, the message
// panel, the tower template.
class Placement : public ::testing::Test {
  protected:
    void SetUp() override {
        player_ = &w_.engine.createObject("Player");
        gold_ = &w_.label("GoldCounter", "GoldIn");
        panel_ = &w_.panel("ShowMassage");
        Object& o = w_.engine.createObject("TowerMaker");
        create_ = &o.addComponent<CreateTower>();
        create_->tower = &w_.towerTemplate();
        create_->player = player_;
        create_->ShowMassage = panel_;
        w_.engine.runFrame();
    }
    // The player's control, as the tower panel's button runs it.
    void place() { ASSERT_TRUE(w_.engine.registry().invoke(*create_, "InitTower")); }
    std::vector<Object*> towers() { return w_.engine.findAllWithTag("tower"); }
    std::string message() {
        return panel_->activeInHierarchy() ? PlayerWorld::panelText(*panel_) : std::string();
    }
    DataBase& store() { return DataBase::GetInstance(); }

    PlayerWorld w_;
    Object* player_ = nullptr;
    Label* gold_ = nullptr;
    Object* panel_ = nullptr;
    CreateTower* create_ = nullptr;
};

TEST_F(Placement, LimitsAndMoneyInTheirOrder) {
    const struct {
        const char* what;
        Vec3 player;
        float yaw;
        std::int32_t money;
        bool blocked;         // a tank stands on the spot
        const char* message;  // "" for none
        bool placed;
    } cases[] = {
        {"200 is not enough", {10, 0, 50}, 0, 200, false, "Inkey019", false},
        {"201 leaves 1", {10, 0, 50}, 0, 201, false, "", true},
        {"z 98.0 is inside", {10, 0, 92}, 0, 1000, false, "", true},
        {"z 98.05 is out", {10, 0, 92.05f}, 0, 1000, false, "Inkey018", false},
        {"out beats money", {10, 0, 92.05f}, 0, 100, false, "Inkey018", false},
        {"facing back in from z 103", {10, 0, 103}, 180, 1000, false, "", true},
        {"occupied beats money, silently", {10, 0, 50}, 0, 100, true, "", false},
        {"out beats occupied", {10, 0, 92.05f}, 0, 1000, true, "Inkey018", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (Object* t : towers()) {
            w_.engine.destroy(*t);
        }
        Object* tank = nullptr;
        player_->setPosition(c.player);
        player_->setRotation(Quat::angleAxis(c.yaw, Vec3::up()));
        const Vec3 f = player_->forward();
        const Vec3 spot{c.player.x + 6 * f.x, 2.0f, c.player.z + 6 * f.z};
        if (c.blocked) {
            tank = &w_.solid("Tank", "tower02", spot + Vec3{0.5f, 0, 0}, {1, 1, 1});
            w_.engine.createObject("Body", tank);
            w_.engine.createObject("Red", tank).setRendererEnabled(false);
        }
        w_.engine.runFrames(60);  // earlier messages gone
        store().meMoney = c.money;
        store().arrayList.clear();
        gold_->text = "?";
        place();
        if (c.message[0] != '\0') {
            EXPECT_EQ(message(), text(c.message));
        } else {
            EXPECT_EQ(message(), "");
        }
        if (c.placed) {
            ASSERT_EQ(towers().size(), 1u);
            const Object& tower = *towers()[0];
            EXPECT_TRUE(testing::near(tower.position(), spot));
            EXPECT_EQ(tower.rotation(), Quat::identity());
            EXPECT_EQ(store().meMoney, c.money - 200);
            EXPECT_EQ(gold_->text, std::to_string(c.money - 200));
            ASSERT_EQ(store().arrayList.size(), 1u);
        } else {
            EXPECT_TRUE(towers().empty());
            EXPECT_EQ(store().meMoney, c.money);
            EXPECT_EQ(gold_->text, "?");
            EXPECT_TRUE(store().arrayList.empty());
        }
        if (tank != nullptr) {
            EXPECT_EQ(tank->child(1)->rendererEnabled(), !c.message[0]) << "marker lit";
            w_.engine.destroy(*tank);
        }
    }
}

TEST_F(Placement, RecordsCarryOneDecimalAndJoinForUpload) {
    store().meMoney = 1000;
    store().meTowerInfo = "-5:Tower01(Clone):1.0:2.0:3.0]";
    player_->setPosition({12.345f, 7.5f, 40.0f});  // his height plays no part
    place();
    player_->setPosition({-12.36f, 0.0f, 50.04f});
    place();
    ASSERT_EQ(towers().size(), 2u);
    // The towers stand where they were placed, unrounded.
    EXPECT_FLOAT_EQ(towers()[0]->position().x, 12.345f);
    EXPECT_FLOAT_EQ(towers()[0]->position().y, 2.0f);
    const std::vector<std::string> expected = {
        std::to_string(towers()[0]->instanceId()) + ":Tower01(Clone):12.3:2.0:46.0]",
        std::to_string(towers()[1]->instanceId()) + ":Tower01(Clone):-12.4:2.0:56.0]",
    };
    EXPECT_EQ(store().arrayList, expected);
    EXPECT_EQ(store().meMoney, 600);
    // The upload sends the old layout first, then the new towers in placement order; read
    // back, it rebuilds all three at the rounded points.
    const std::string upload = TowerLayoutToUpload(store());
    EXPECT_EQ(upload, store().meTowerInfo + expected[0] + expected[1]);
    const auto rebuilt = TowerLayoutPositions(upload);
    ASSERT_EQ(rebuilt.size(), 3u);
    EXPECT_TRUE(testing::near(rebuilt[1], {12.3f, 2.0f, 46.0f}));
    EXPECT_TRUE(testing::near(rebuilt[2], {-12.4f, 2.0f, 56.0f}));
}

TEST_F(Placement, SecondTowerOnTheSameSpotFlashesTheFirst) {
    store().meMoney = 1000;
    player_->setPosition({20, 0, 30});
    place();
    ASSERT_EQ(towers().size(), 1u);
    Object* red = towers()[0]->child(1);
    EXPECT_FALSE(red->rendererEnabled());
    w_.engine.runFrame();
    place();
    EXPECT_EQ(towers().size(), 1u);
    EXPECT_EQ(store().meMoney, 800);
    EXPECT_EQ(store().arrayList.size(), 1u);
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(red->rendererEnabled());
    w_.engine.runFrames(24);  // 0.48 s
    EXPECT_TRUE(red->rendererEnabled());
    w_.engine.runFrames(2);
    EXPECT_FALSE(red->rendererEnabled());
}

TEST_F(Placement, TheNearerPassWinsOverTheOlderTower) {
    store().meMoney = 1000;
    player_->setPosition({20, 0, 30});
    const Vec3 spot{20, 2, 36};
    const Object& tower = *create_->tower;
    // Made first, so first in the engine's order, but its side is 1.3 units off: radius 2 only.
    Object& older = w_.engine.instantiate(tower, spot + Vec3{1.8f, 0, 0}, Quat::identity());
    // Its side 0.7 units off: found by the first pass.
    Object& nearer = w_.engine.instantiate(tower, spot + Vec3{0, 0, -1.2f}, Quat::identity());
    w_.engine.runFrame();
    place();
    EXPECT_TRUE(nearer.child(1)->rendererEnabled());
    EXPECT_FALSE(older.child(1)->rendererEnabled());
    EXPECT_EQ(towers().size(), 2u);

    // A tower whose side is 2.1 units off does not stand in the way.
    w_.engine.destroy(older);
    w_.engine.destroy(nearer);
    Object& clear = w_.engine.instantiate(tower, spot + Vec3{2.6f, 0, 0}, Quat::identity());
    w_.engine.runFrame();
    place();
    EXPECT_FALSE(clear.child(1)->rendererEnabled());
    EXPECT_EQ(towers().size(), 2u);
    EXPECT_EQ(store().meMoney, 800);
}

TEST_F(Placement, SecondKindOnlySaysSo) {
    store().meMoney = 1000;
    ASSERT_TRUE(w_.engine.registry().invoke(*create_, "InitTowerTwo"));
    EXPECT_EQ(message(), text("Inkey020"));
    EXPECT_TRUE(towers().empty());
    EXPECT_EQ(store().meMoney, 1000);
    w_.engine.runFrames(49);
    EXPECT_TRUE(panel_->activeInHierarchy());
    w_.engine.runFrames(2);  // the panel's second is over
    EXPECT_FALSE(panel_->activeInHierarchy());
}

}  // namespace
}  // namespace tarn

// The broadphase's ray and sweep queries during real raids: every one of them, the projectiles'
// continuous collision sweeps included, reports the very leaves Bullet's own tree walk reports,
// in the same order, while towers, tanks and the raider fire and move.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "app/Driver.h"
#include "app/Game.h"
#include "core/DataBase.h"
#include "core/Login.h"
#include "platform/physics/LeafListBroadphase.h"
#include "platform/scene/Engine.h"
#include "world/ButtonEvent.h"
#include "world/OnByShoot.h"

namespace tarn {
namespace {

using json = nlohmann::json;

EngineOptions options() {
    EngineOptions o;
    o.assetsDir = std::string(TARN_SOURCE_DIR) + "/assets";
    o.preferencesFile = ::testing::TempDir() + "/raid-queries-test-prefs.json";
    o.settings.language = "English";
    o.settings.serverBase = "http://127.0.0.1:9";  // nothing listens: no exchange is wanted
    o.randomSeed = 7;
    return o;
}

TEST(RaidQueriesTest, TheLeafListAnswersAsBulletsTreesDo) {
    struct Case {
        const char* scene;
        std::vector<std::string> script;  // driver commands before the checked frames
    };
    const Case cases[] = {
        // Holding his ground within reach of fifteen towers, firing, while tanks chase.
        {"PlayerOut", {"press /RaidHud/FireButton", "place /Player 60 1 70"}},
        // Walking in through the gate and on towards the gold, firing.
        {"PlayerTourist", {"stick 0 1", "press /RaidHud/FireButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Engine engine(options());
        Driver driver(engine);
        registerGame(engine);
        configureDriver(driver);
        DataBase& store = DataBase::GetInstance();
        store.meName = "Raider";
        store.meBlood = 1000;
        store.meMoney = 1000;
        store.eyMoney = 3000;
        store.eyMoneyTemp = 3000;
        store.eyBlood = 10;
        store.eyTowerInfo = Login::GuestTowerLayout();
        store.isPlayerDeath = false;
        ButtonEvent::intDown = 0;
        const auto run = [&driver](const std::string& line) {
            const json reply = json::parse(driver.handle(line));
            EXPECT_EQ(reply["ok"], true) << line << " -> " << reply;
        };
        run(std::string("load ") + c.scene);
        run("frames 1");
        for (const std::string& line : c.script) {
            run(line);
        }
        const std::uint64_t queriesBefore = LeafListBroadphase::checkedQueries();
        const std::uint64_t mismatchesBefore = LeafListBroadphase::mismatches();
        LeafListBroadphase::setChecked(true);
        engine.runFrames(60 * 20);
        LeafListBroadphase::setChecked(false);
        const std::uint64_t queries = LeafListBroadphase::checkedQueries() - queriesBefore;
        // Two sweeps a step for each projectile in flight, and the scripts' rays.
        EXPECT_GT(queries, 20000u);
        EXPECT_EQ(LeafListBroadphase::mismatches() - mismatchesBefore, 0u)
            << "of " << queries << " queries";
        EXPECT_FALSE(store.isPlayerDeath);
    }
    ButtonEvent::intDown = 0;
    OnByShoot::xtFull = 1.0f;
}

}  // namespace
}  // namespace tarn

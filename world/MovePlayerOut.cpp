/*
 * Runs the raider's movement, the enemy tank supply and the handling of his death, all through
 * flags and counters in DataBase. OnByShoot and NavigationMange raise isPlayerDeath; physicsStep
 * then stands still, and the next frame either respawns him or ends the raid. The tank count
 * intNum links the supply here with MangeTower, which lowers it when a tank falls. Reports to the
 * server run as routines, so play does not wait for the answer.
 */
#include "world/MovePlayerOut.h"

#include <algorithm>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/RefusalText.h"
#include "core/Rounding.h"
#include "core/ScreenServices.h"
#include "core/SoundMange.h"
#include "platform/scene/Engine.h"
#include "world/ButtonEvent.h"
#include "world/OnByShoot.h"
#include "world/RaidMessages.h"
#include "world/Tagged.h"
#include "world/TowerLayout.h"
#include "world/Walker.h"

namespace tarn {

void MovePlayerOut::fields(FieldVisitor& v) {
    v("spawnPosition", spawnPosition);
    v("movent", movent);
    v("tarnstick", tarnstick);
    v("interval", interval);
    v("invokeTime", invokeTime);
    v("towerOne", towerOne);
    v("towertwo", towertwo);
    v("txtBlood", txtBlood);
    v("ShowMassage", ShowMassage);
    v("AllMessage", AllMessage);
    v("txtMessage", txtMessage);
    v("gold", gold);
    v("playerSlider", playerSlider);
}

void MovePlayerOut::start() {
    DataBase& store = DataBase::GetInstance();
    store.isGoing = false;
    // The earned gold and spent blood start at zero for this raid, since the summary in OnByShoot
    // prints both.
    store.intEarnGold = 0;
    store.intBlood = 0;
    store.intNum = 0;
    store.isHome = false;
    store.isAllBtn = true;
    store.isOneOnly = false;
    store.boolSuccess = false;
    store.isOpen = false;
    txtBlood = TaggedComponent<Label>(engine(), "BloodShow");
    if (txtBlood) {
        txtBlood->text = std::to_string(store.meBlood);
    }
    playerSlider = TaggedComponent<Slider>(engine(), "playerSlider");
    if (gold) {
        gold->setActive(store.eyMoney > 0);
    }
    if (!store.eyTowerInfo.empty() && towerOne) {
        const std::int32_t built = BuildTowersFromLayout(engine(), store.eyTowerInfo, *towerOne);
        // Adds the number of towers actually built; MangeTower takes one off for each tower
        // destroyed.
        store.intNumOne = AddWrapping(store.intNumOne, built);
    }
}

void MovePlayerOut::physicsStep() {
    DataBase& store = DataBase::GetInstance();
    // A dead raider also stops the tank supply, because this return comes before it.
    if (!store.isAllBtn || store.isPlayerDeath) {
        return;
    }
    const auto [h, v] = ReadStick(tarnstick);
    movent = {h, 0, v};
    // The raid's player model faces the other way: his own forward is the world's (-h, 0, -v).
    ray = Ray{ProbeOrigin(spawnPosition, object()), {-h, 0, -v}};
    if (!ProbeWalls(engine(), ray).stops) {
        stepByTime(h, v);
        WalkStep(engine(), object(), movent, ButtonEvent::boolSpeed ? kSpeed * kSpeedUp : kSpeed);
    }
    // The supply runs whether or not he moved, also while he stands still.
    if (store.intNum <= kTanksInPlay - 1 && !store.isPlayerDeath) {
        CreateTowerTwo();
    }
}

void MovePlayerOut::stepByTime(float h, float v) {
    if (h == 0.0f && v == 0.0f) {
        return;
    }
    // In the raid a straight push along one axis still sounds: the missing axis counts as 0.5.
    const float a = (h == 0.0f ? 0.5f : h) * (v == 0.0f ? 0.5f : v);
    SoundFootstep(engine(), a, interval, invokeTime);
}

void MovePlayerOut::CreateTowerTwo() {
    DataBase& store = DataBase::GetInstance();
    if (store.eyMoney >= 1) {
        // Any money left buys a whole tank, and the balance stops at 0: 800 goes to 450, 100, then
        // 0. Blood pays only after that, so 7 goes to 2, then 0.
        store.eyMoney = std::max(store.eyMoney - kTankMoney, 0);
    } else if (store.eyBlood >= 1) {
        store.eyBlood = std::max(store.eyBlood - kTankBlood, 0);
    } else {
        return;
    }
    if (towertwo) {
        engine().instantiate(*towertwo, kTankSupplyPoint, Quat::identity());
    }
    store.intNum = AddWrapping(store.intNum, 1);
}

void MovePlayerOut::frame() {
    HandleDeath();
}

void MovePlayerOut::HandleDeath() {
    DataBase& store = DataBase::GetInstance();
    if (!store.isPlayerDeath) {
        return;
    }
    if (store.meBlood >= 1) {
        // Cleared first thing, so that physicsStep moves him again and this branch takes one unit
        // of blood per death.
        store.isPlayerDeath = false;
        object().setPosition(kRespawnPoint);
        if (playerSlider) {
            playerSlider->setValue(1.0f);
        }
        store.meBlood -= 1;
        store.intBlood = AddWrapping(store.intBlood, 1);
        // The health is a static of OnByShoot, so it has to be refilled here along with the bar;
        // otherwise his next contact would count as another death.
        OnByShoot::xtFull = 1.0f;
        if (txtBlood) {
            txtBlood->text = std::to_string(store.meBlood);
        }
        SoundMange::playAudio("AddBloodAudio");
        return;
    }
    if (store.isOneOnly) {
        return;  // this defeat has been shown and reported
    }
    // isPlayerDeath stays true after a defeat and this method runs every frame; the latch keeps
    // the panel and the report from starting again.
    store.isOneOnly = true;
    ShowPanelMassage(LanguageMange::Text("Inkey012"));
    object().setPosition(kRespawnPoint);
    startRoutine(UpLoadInfo());
}

void MovePlayerOut::ShowPanelMassage(std::string strMessgae) {
    ShowRaidPanel(engine(), ShowMassage, std::move(strMessgae));
}

Routine MovePlayerOut::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(AllMessage, std::move(strMessage), kMessageSeconds);
}

// The handlers are attached before the exchange is moved into RunRaidReport. A refusal code
// becomes text through RefusalText, an accepted payload goes to ApplyDefeatReport, and text that
// RunRaidReport passes back uses the same pop-up as a refusal.
Routine MovePlayerOut::UpLoadInfo() {
    DataBase& store = DataBase::GetInstance();
    Exchange exchange = DefeatReportExchange(store, engine().settings());
    exchange.refused = [this](const std::string& code) {
        startRoutine(ALLMessageShow(RefusalText("GameLiYanxi", code)));
    };
    exchange.accepted = [&store](const std::string& payload) { ApplyDefeatReport(store, payload); };
    co_await RunRaidReport(engine(), std::move(exchange), [this](std::string text) {
        startRoutine(ALLMessageShow(std::move(text)));
    });
}

}  // namespace tarn

#include "world/MovePlayerOut.h"

#include <algorithm>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/Rounding.h"
#include "core/ScreenServices.h"
#include "core/SoundMange.h"
#include "platform/Engine.h"
#include "world/ButtonEvent.h"
#include "world/MovePlayer.h"
#include "world/OnByShoot.h"
#include "world/TowerLayout.h"

namespace tarn {
namespace {

template <class T>
T* widgetTagged(Engine& engine, std::string_view tag) {
    Object* object = engine.findWithTag(tag);
    return object != nullptr ? object->getComponent<T>() : nullptr;
}

}  // namespace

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
    store.intEarnGold = 0;
    store.intBlood = 0;
    store.intNum = 0;
    store.isHome = false;
    store.isAllBtn = true;
    store.isOneOnly = false;
    store.boolSuccess = false;
    store.isOpen = false;
    txtBlood = widgetTagged<Label>(engine(), "BloodShow");
    if (txtBlood) {
        txtBlood->text = std::to_string(store.meBlood);
    }
    playerSlider = widgetTagged<Slider>(engine(), "playerSlider");
    if (gold) {
        gold->setActive(store.eyMoney > 0);
    }
    if (!store.eyTowerInfo.empty() && towerOne) {
        const std::int32_t built = BuildTowersFromLayout(engine(), store.eyTowerInfo, *towerOne);
        store.intNumOne = AddWrapping(store.intNumOne, built);
    }
}

void MovePlayerOut::physicsStep() {
    DataBase& store = DataBase::GetInstance();
    if (!store.isAllBtn || store.isPlayerDeath) {
        return;
    }
    const float h = tarnstick ? tarnstick->Horizontal() : 0.0f;
    const float v = tarnstick ? tarnstick->Vertical() : 0.0f;
    movent = {h, 0, v};
    const Vec3 origin = spawnPosition ? spawnPosition->position() : object().position();
    // The raid's player model faces the other way: his own forward is the world's (-h, 0, -v).
    ray = Ray{origin, {-h, 0, -v}};
    const auto hit = Physics::of(engine()).raycast(ray);
    const bool stopped = hit && IsStoppingTag(hit->tag()) && hit->distance < kStopDistance;
    if (!stopped) {
        stepByTime(h, v);
        const float speed = ButtonEvent::boolSpeed ? kSpeed * kSpeedUp : kSpeed;
        const Vec3 local = movent * (speed * engine().fixedDeltaTime());
        object().translate(object().rotation() * local);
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
    interval = FootstepInterval(a);
    const float now = static_cast<float>(engine().time());
    if (now - invokeTime > interval) {
        invokeTime = now;
        SoundMange::playAudio("Footstep");
    }
}

void MovePlayerOut::CreateTowerTwo() {
    DataBase& store = DataBase::GetInstance();
    if (store.eyMoney >= 1) {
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
        store.isPlayerDeath = false;
        object().setPosition(kRespawnPoint);
        if (playerSlider) {
            playerSlider->setValue(1.0f);
        }
        store.meBlood -= 1;
        store.intBlood = AddWrapping(store.intBlood, 1);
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
    store.isOneOnly = true;
    ShowPanelMassage(LanguageMange::Text("Inkey012"));
    object().setPosition(kRespawnPoint);
    startRoutine(UpLoadInfo());
}

void MovePlayerOut::ShowPanelMassage(std::string strMessgae) {
    if (!ShowMassage) {
        return;
    }
    ShowMassage->setActive(true);
    if (auto* bar = widgetTagged<Slider>(engine(), "playerSlider")) {
        bar->setValue(0.0f);
    }
    if (Object* first = ShowMassage->child(0)) {
        if (auto* label = first->getComponent<Label>()) {
            label->text = std::move(strMessgae);
        }
    }
}

Routine MovePlayerOut::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(AllMessage, std::move(strMessage), kMessageSeconds);
}

Routine MovePlayerOut::UpLoadInfo() {
    DataBase& store = DataBase::GetInstance();
    Exchange exchange = DefeatReportExchange(store, engine().settings());
    bool refused = false;
    exchange.failed = [this](const HttpReply& reply) {
        if (reply.networkError) {
            startRoutine(ALLMessageShow(LanguageMange::Text("InKey004")));
        }
        if (reply.httpError) {
            startRoutine(ALLMessageShow(LanguageMange::Text("Inkey005")));
        }
    };
    exchange.refused = [this, &refused](const std::string& code) {
        refused = true;
        startRoutine(ALLMessageShow(LanguageMange::Text("Inkey006") + code));
    };
    exchange.accepted = [&store](const std::string& payload) { ApplyDefeatReport(store, payload); };
    co_await RunExchange(engine(), std::move(exchange));
    if (refused) {
        co_await nextFrame();
    }
}

}  // namespace tarn

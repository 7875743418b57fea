/*
 * Turns a press on the tower panel into a placed clone, a layout record and a smaller gold count,
 * or into a visible refusal. InitTower computes the spot and changes the store only after its last
 * check has passed. OnGetEnemy is both test and feedback: it lights a marker and leaves ShowRed to
 * put it out later.
 */
#include "world/CreateTower.h"

#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "core/ScreenServices.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "world/Tagged.h"
#include "world/Tags.h"
#include "world/TowerLayout.h"

namespace tarn {
namespace {

Object* redMarker(Object& tower) {
    return tower.child(1);
}

}  // namespace

void CreateTower::fields(FieldVisitor& v) {
    v("tower", tower);
    v("player", player);
    v("ShowMassage", ShowMassage);
}

void CreateTower::InitTower() {
    if (!player) {
        return;
    }
    const Vec3 p = player->position();
    const Vec3 f = player->forward();
    // Only x and z follow the player. At z 93, facing straight along +z, the spot is z 99 and is
    // refused; from z 90 it is 96 and passes.
    const Vec3 target{p.x + kAhead * f.x, kTowerHeight, p.z + kAhead * f.z};
    if (target.z > kFarthestZ) {
        startRoutine(ShowPanelMassage(LanguageMange::Text("Inkey018")));
        return;
    }
    if (OnGetEnemy(target)) {
        return;  // the flashing marker says why
    }
    DataBase& store = DataBase::GetInstance();
    // Exactly 200 gold is refused too; 201 buys a tower and leaves 1.
    if (store.meMoney <= kTowerPrice) {
        startRoutine(ShowPanelMassage(LanguageMange::Text("Inkey019")));
        return;
    }
    if (!tower) {
        return;  // nothing to place: the gold stays where it is
    }
    store.meMoney -= kTowerPrice;
    Object& placed = engine().instantiate(*tower, target, Quat::identity());
    store.arrayList.push_back(TowerRecord(placed.instanceId(), placed.name(), target));
    if (auto* counter = TaggedComponent<Label>(engine(), "GoldIn")) {
        counter->text = std::to_string(store.meMoney);
    }
}

void CreateTower::InitTowerTwo() {
    startRoutine(ShowPanelMassage(LanguageMange::Text("Inkey020")));
}

bool CreateTower::OnGetEnemy(Vec3 ve3) {
    Physics& physics = Physics::of(engine());
    // The small sphere goes first, so a tower right at the spot is flagged before one near the
    // rim; the first match ends the search, so one call lights one marker.
    for (const float radius : {1.0f, 2.0f}) {
        for (Collider* collider : physics.overlapSphere(ve3, radius)) {
            const std::string& tag = collider->tag();
            if (tag != kTagTower && tag != kTagTower02) {
                continue;
            }
            Object& found = collider->object();
            if (Object* marker = redMarker(found)) {
                marker->setRendererEnabled(true);
            }
            startRoutine(ShowRed(Ref<Object>(&found)));
            return true;
        }
    }
    return false;
}

Routine CreateTower::ShowRed(Ref<Object> tr) {
    co_await seconds(kRedSeconds);
    if (tr) {  // the tower may have been shot down meanwhile
        if (Object* marker = redMarker(*tr)) {
            marker->setRendererEnabled(false);
        }
    }
}

Routine CreateTower::ShowPanelMassage(std::string strvalue) {
    return screen::ShowMessage(ShowMassage, std::move(strvalue), kMessageSeconds);
}

}  // namespace tarn

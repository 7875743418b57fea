/*
 * Ties the world's script classes, some of their methods and a few class-wide values to strings in
 * the engine's registries, in one pass and without keeping anything itself.
 */
#include "world/WorldRegistration.h"

#include "platform/scene/Engine.h"
#include "world/ButtonEvent.h"
#include "world/CameraFollower.h"
#include "world/CreateTower.h"
#include "world/Gold.h"
#include "world/MangeTower.h"
#include "world/MangeTower02.h"
#include "world/MovePlayer.h"
#include "world/MovePlayerOut.h"
#include "world/NavigationMange.h"
#include "world/OnByShoot.h"
#include "world/RaidFeedback.h"
#include "world/RayCircle.h"
#include "world/RayCircleOut.h"
#include "world/TarnJoystick.h"
#include "world/TowerAttack.h"

namespace tarn {

void registerWorld(Engine& engine) {
    // Held by reference, since a copy would take the entries and vanish on return.
    ComponentRegistry& registry = engine.registry();
    // The strings are spelled apart from the C++ names and the compiler does not compare them, so
    // a renamed class or method keeps its old string until that is edited too.
    registry.add<ButtonEvent>("ButtonEvent")
        .operation("MouseDown", &ButtonEvent::MouseDown)
        .operation("MouseUp", &ButtonEvent::MouseUp)
        .operation("SpeedDown", &ButtonEvent::SpeedDown)
        .operation("SpeedUp", &ButtonEvent::SpeedUp);
    registry.add<CreateTower>("CreateTower")
        .operation("InitTower", &CreateTower::InitTower)
        .operation("InitTowerTwo", &CreateTower::InitTowerTwo);
    registry.add<MovePlayer>("MovePlayer");
    registry.add<MovePlayerOut>("MovePlayerOut")
        .operation("ShowPanelMassage", &MovePlayerOut::ShowPanelMassage);
    registry.add<CameraFollower>("CameraFollower");
    // No operations are named here: touches reach this class through its overrides of the engine
    // joystick's virtual methods.
    registry.add<TarnJoystick>("TarnJoystick");
    registry.add<RayCircle>("RayCircle")
        .operation("AddBullet", &RayCircle::AddBullet)
        .operation("StartPlay", &RayCircle::StartPlay)
        .operation("ReloadPlay", &RayCircle::ReloadPlay);
    registry.add<RayCircleOut>("RayCircleOut")
        .operation("AddBullet", &RayCircleOut::AddBullet)
        .operation("StartPlay", &RayCircleOut::StartPlay)
        .operation("ReloadPlay", &RayCircleOut::ReloadPlay);
    registry.add<OnByShoot>("OnByShoot");
    registry.add<Gold>("Gold");
    registry.add<MangeTower>("MangeTower");
    registry.add<MangeTower02>("MangeTower02");
    registry.add<TowerAttack>("TowerAttack");
    registry.add<NavigationMange>("NavigationMange");
    registry.add<RaidFeedback>("RaidFeedback");
    // No include here carries this class's name; its declaration arrives through one of the
    // others, so removing an include that looks unused can break this line.
    registry.add<HealthBar>("HealthBar");
    StaticRegistry& statics = engine.statics();
    // These are passed by address and belong to the class, not to an object, so every instance
    // shares the one value behind each string.
    statics.add("ButtonEvent.intDown", &ButtonEvent::intDown);
    statics.add("ButtonEvent.boolSpeed", &ButtonEvent::boolSpeed);
    statics.add("OnByShoot.xtFull", &OnByShoot::xtFull);
}

}  // namespace tarn

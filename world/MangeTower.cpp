/*
 * Takes health off on bullet contacts and, when it runs out, settles the counters and removes the
 * object through Explode. The tank and tower counts in DataBase are shared: MovePlayerOut raises
 * them as it brings objects in, and TowerMange lowers them again. Explode is a free function, so
 * MangeTower02 uses it as well.
 */
#include "world/MangeTower.h"

#include "core/DataBase.h"
#include "core/Rounding.h"
#include "core/SceneNames.h"
#include "core/SoundMange.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"
#include "world/Tagged.h"
#include "world/Tags.h"

namespace tarn {
namespace {

constexpr double kExplosionSeconds = 2.5;

}  // namespace

void Explode(Engine& engine, Object& self, const Ref<Object>& explosion) {
    // Read before the destruction, because the effect needs the place where the object stood.
    const Vec3 at = self.position();
    engine.destroy(self);
    SoundMange::playAudio("ExplosionAudio");
    if (explosion) {
        Object& effect = engine.instantiate(*explosion, at, Quat::identity());
        engine.destroy(effect, kExplosionSeconds);
    }
}

void MangeTower::fields(FieldVisitor& v) {
    v("xtFull", xtFull);
    v("explosion", explosion);
    v("towerSlider", towerSlider);
    v("txtEarn", txtEarn);
    v("txtTank", txtTank);
}

void MangeTower::start() {
    scene = engine().scenes().activeName();
    // At home the lookups are skipped, and contactEntered leaves the bar and the counter alone
    // there.
    if (scene != kScenePlayerIn) {
        txtEarn = TaggedComponent<Label>(engine(), "GoldEarn");
        towerSlider = TaggedComponent<Slider>(engine(), "EnemySlider");
    }
}

void MangeTower::contactEntered(const Contact& contact) {
    if (contact.tag() == kTagBullet) {
        // Both steps are exact in floating point: 1.0, 0.5, 0.0, so the second hit reaches the
        // test below.
        xtFull -= 0.5f;
        if (xtFull <= 0.0f) {
            xtFull = 1.0f;
            TowerMange();
        }
    }
    // After any contact, and after a destruction too: the bar then shows the fallen one's 1.0.
    if (scene != kScenePlayerIn) {
        if (towerSlider) {
            towerSlider->setValue(xtFull);
        }
        if (txtEarn) {
            txtEarn->text = std::to_string(DataBase::GetInstance().intEarnGold);
        }
    }
}

void MangeTower::TowerMange() {
    DataBase& store = DataBase::GetInstance();
    const std::string& tag = object().tag();
    if (tag == kTagTower02) {
        // A lower tank count is what lets MovePlayerOut supply the next tank.
        store.intNum -= 1;
        store.intEarnGold = AddWrapping(store.intEarnGold, kTankGold);
    }
    if (tag == kTagTower) {
        store.intNumOne -= 1;
        store.intEarnGold = AddWrapping(store.intEarnGold, kTowerGold);
    }
    // Last, since the tag that selects the counters is read from this object.
    Explode(engine(), object(), explosion);
}

}  // namespace tarn

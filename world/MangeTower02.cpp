/*
 * Subtracts damage by the tag of whatever touches the object, shows the health on the shared bar
 * and hands a used-up object to Explode. No counter or gold changes on the way.
 */
#include "world/MangeTower02.h"

#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"
#include "world/MangeTower.h"
#include "world/Tagged.h"
#include "world/Tags.h"

namespace tarn {

void MangeTower02::fields(FieldVisitor& v) {
    v("xtFull", xtFull);
    v("explosion", explosion);
    v("towerSlider", towerSlider);
}

void MangeTower02::start() {
    towerSlider = TaggedComponent<Slider>(engine(), "EnemySlider");
}

void MangeTower02::contactEntered(const Contact& contact) {
    const std::string& tag = contact.tag();
    if (tag == kTagTower01) {
        return;
    }
    float damage = 0.0f;
    if (tag == kTagBullet) {
        damage = 0.5f;
    } else if (tag == kTagBulletNot) {
        // About fifty such hits destroy a full object; after one "Bullet" about twenty-five do.
        damage = 0.02f;
    }
    if (damage > 0.0f) {
        xtFull -= damage;
        if (xtFull <= 0.0f) {
            xtFull = 1.0f;
            TowerMange();
        }
    }
    // Reached by harmless contacts too, so touching this object puts its health on the shared bar.
    if (towerSlider) {
        towerSlider->setValue(xtFull);
    }
}

void MangeTower02::TowerMange() {
    Explode(engine(), object(), explosion);
}

}  // namespace tarn

#include "world/MangeTower02.h"

#include "core/SoundMange.h"
#include "platform/Collider.h"
#include "platform/Engine.h"

namespace tarn {

void MangeTower02::fields(FieldVisitor& v) {
    v("xtFull", xtFull);
    v("explosion", explosion);
    v("towerSlider", towerSlider);
}

void MangeTower02::start() {
    Object* bar = engine().findWithTag("EnemySlider");
    towerSlider = bar != nullptr ? bar->getComponent<Slider>() : nullptr;
}

void MangeTower02::contactEntered(const Contact& contact) {
    const std::string& tag = contact.tag();
    if (tag == "tower01") {
        return;
    }
    float damage = 0.0f;
    if (tag == "Bullet") {
        damage = 0.5f;
    } else if (tag == "BulletNot") {
        damage = 0.02f;
    }
    if (damage > 0.0f) {
        xtFull -= damage;
        if (xtFull <= 0.0f) {
            xtFull = 1.0f;
            TowerMange();
        }
    }
    if (towerSlider) {
        towerSlider->setValue(xtFull);
    }
}

void MangeTower02::TowerMange() {
    const Vec3 at = object().position();
    engine().destroy(object());
    SoundMange::playAudio("ExplosionAudio");
    if (explosion) {
        Object& effect = engine().instantiate(*explosion, at, Quat::identity());
        engine().destroy(effect, kExplosionSeconds);
    }
}

}  // namespace tarn

/*
 * Turns button events into two shared static values; two store flags can block a fire press, but
 * releases always take effect.
 */
#include "world/ButtonEvent.h"

#include "core/DataBase.h"

namespace tarn {

std::int32_t ButtonEvent::intDown = 0;
bool ButtonEvent::boolSpeed = false;

void ButtonEvent::MouseDown() {
    const DataBase& store = DataBase::GetInstance();
    if (!store.isOpen && store.isAllBtn) {
        intDown = 1;
    }
}

void ButtonEvent::MouseUp() {
    intDown = 0;
}

void ButtonEvent::SpeedDown() {
    boolSpeed = true;
}

void ButtonEvent::SpeedUp() {
    boolSpeed = false;
}

}  // namespace tarn

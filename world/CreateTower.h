#pragma once

// CreateTower: tower placement in the home city. A tower costs 200 gold and stands six units in
// front of the player at height 2; each placed tower becomes one record of the tower layout in
// DataBase::arrayList, which the tower panel uploads when it closes. A spot too far out, a
// tower (or tank) already standing there, or too little gold refuses the placement, checked in
// that order.

#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"

namespace tarn {

class CreateTower : public Component {
  public:
    Ref<Object> tower;        // template of the placeable tower ("Tower01", tagged "tower")
    Ref<Object> player;       // the player (position and forward direction)
    Ref<Object> ShowMassage;  // message panel; its first child carries the text

    static constexpr float kAhead = 6.0f;        // the spot's distance in front of the player
    static constexpr float kTowerHeight = 2.0f;  // every placed tower's y
    static constexpr float kFarthestZ = 98.0f;   // the city's edge toward its entrance
    static constexpr std::int32_t kTowerPrice = 200;
    static constexpr double kMessageSeconds = 1.0;
    static constexpr double kRedSeconds = 0.5;

    void fields(FieldVisitor& visitor) override;

    // Control handlers of the tower panel.
    void InitTower();
    void InitTowerTwo();

    // True when a tower or tank stands within 2 units of `ve3` (within 1 first); that one's red
    // marker flashes.
    bool OnGetEnemy(Vec3 ve3);
    // Turns the red marker (second child) of `tr` off after half a second.
    Routine ShowRed(Ref<Object> tr);
    // The timed message panel on ShowMassage.
    Routine ShowPanelMassage(std::string strvalue);
};

}  // namespace tarn

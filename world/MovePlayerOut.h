#pragma once

// MovePlayerOut: the raider's walk in the raid scenes, and the raid's life cycle. When the scene
// starts it resets the raid's flags and counters, shows blood, shows the gold only when the
// raided city has money, and rebuilds the raided player's towers from eyTowerInfo. Every physics
// step it moves the raider as the home city does (probe reversed, 6 units a second, 15 while the
// speed button is held) and keeps three enemy tanks in play while the raided player can pay for
// them. Every frame after the raider has died it respawns him for one unit of blood or, with
// none left, shows the defeat once and reports it to the server.

#include <string>

#include "platform/physics/Physics.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"
#include "world/TarnJoystick.h"

namespace tarn {

class MovePlayerOut : public Component {
  public:
    Ref<Object> spawnPosition;  // where the wall probe starts
    Ray ray;                    // the last wall probe
    Vec3 movent;                // this step's movement (h, 0, v)
    Ref<TarnJoystick> tarnstick;
    float interval = 0.8f;     // seconds between footsteps, recomputed before use
    float invokeTime = 0.0f;   // game time of the last footstep
    Ref<Object> towerOne;      // template of towers named "Tower01(Clone)" in the layout
    Ref<Object> towertwo;      // template of the enemy tank
    Ref<Label> txtBlood;       // looked up at start ("BloodShow")
    Ref<Object> ShowMassage;   // message panel; its first child carries the text
    Ref<Object> AllMessage;    // timed pop-up; its first child carries the text
    Ref<Label> txtMessage;     // not used
    Ref<Object> gold;          // the raided city's gold
    Ref<Slider> playerSlider;  // the raider's health bar, looked up at start ("playerSlider")

    static constexpr float kSpeed = 6.0f;
    static constexpr float kSpeedUp = 2.5f;  // while the speed button is held
    static constexpr std::int32_t kTanksInPlay = 3;
    static constexpr std::int32_t kTankMoney = 350;
    static constexpr std::int32_t kTankBlood = 5;
    static constexpr Vec3 kTankSupplyPoint{58.9f, 0.6f, 15.6f};
    static constexpr Vec3 kRespawnPoint{58.84f, 1.0f, 118.79f};
    static constexpr double kMessageSeconds = 1.5;

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void physicsStep() override;
    void frame() override;

    void stepByTime(float h, float v);
    // One tank at the supply point, paid with the raided player's money, else his blood.
    void CreateTowerTwo();
    // Shows ShowMassage with the text until the raid screen acts, the health bar at 0.
    void ShowPanelMassage(std::string strMessgae);
    Routine ALLMessageShow(std::string strMessage);
    // The defeat report.
    Routine UpLoadInfo();

  private:
    void HandleDeath();
};

}  // namespace tarn

#pragma once

// NavigationMange: on an enemy tank. The tank gets a navigation agent with a random speed and
// heads for one of three waypoints, the next tank for the next one; it chases the raider once he
// comes within 50 units (while he is short of z 130), kills him within 3 units, and once he is
// dead drives back to the rally point, one time only. In the home city it does nothing.

#include <cstdint>
#include <string>

#include "platform/navigation/NavAgent.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"

namespace tarn {

class NavigationMange : public Component {
  public:
    Ref<Object> TargetPlayer;  // the raider's target marker, looked up at start
    Ref<NavAgent> navAgent;    // added at start
    float distanceOne = 0.0f;  // kept for the scene data; nothing reads it
    float distanceTwo = 0.0f;  // last measured distance to the raider
    std::string strSceneName;
    bool isMSeting = false;  // the rally order has been given

    static constexpr float kBaseOffset = 0.6f;
    static constexpr float kMinSpeed = 0.5f;
    static constexpr float kMaxSpeed = 6.0f;
    static constexpr float kChaseDistance = 50.01f;
    static constexpr float kKillDistance = 3.0f;
    static constexpr float kHighestChaseZ = 130.0f;
    static constexpr Vec3 kWaypoints[3] = {
        {90.0f, 0.0f, 30.5f}, {58.7f, 0.0f, 30.5f}, {36.0f, 0.0f, 30.5f}};
    static constexpr Vec3 kRallyPoint{58.7f, 0.0f, 30.5f};

    void fields(FieldVisitor& visitor) override;
    void start() override;
    void frame() override;
    void CheckReachTarget();
};

}  // namespace tarn

// The on-screen joystick, the pointer trigger of hold buttons and the animator's parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Joystick.h"

namespace tarn {
namespace {

// A subclass that drags its base along, as the game's dynamic mode does.
class DraggingStick : public Joystick {
  public:
    // One value for each input step, noted before the base class runs, so back() is the unlimited
    // magnitude of the latest drag.
    std::vector<float> magnitudes;
    void HandleInput(float magnitude, Vec2 normalised, Vec2 radius, Camera* cam) override {
        magnitudes.push_back(magnitude);
        // Only the part beyond the rim moves the base. At magnitude 3 with radius 100 that is (3 -
        // 1) x 100 = 200 units along the pointer's direction.
        if (magnitude > 1) {
            background->anchoredPosition =
                background->anchoredPosition + Vec2{normalised.x * (magnitude - 1) * radius.x,
                                                    normalised.y * (magnitude - 1) * radius.y};
        }
        // The base step runs last and gets the values measured before the move, so shifting the
        // background does not change the input of this same step.
        Joystick::HandleInput(magnitude, normalised, radius, cam);
    }
};

class JoystickTest : public ::testing::Test {
  protected:
    JoystickTest() : engine(tarn::testing::testOptions()) { installUi(engine); }

    // A 200 x 200 background whose centre is at screen (300, 200), with a handle inside.
    template <class T = Joystick>
    T& stick() {
        Object& root = engine.createObject("Joystick");
        T& j = root.addComponent<T>();
        // Canvas and screen have the same size, so one screen pixel is one canvas unit and the
        // tests can compare screen points with anchored positions directly.
        j.size = {1920, 1080};
        j.screenSize = {1920, 1080};
        Object& bg = engine.createObject("Background", &root);
        Widget& background = bg.addComponent<Widget>();
        background.size = {200, 200};
        background.anchor = {0, 0};
        background.anchoredPosition = {300, 200};
        Object& knob = engine.createObject("Handle", &bg);
        Widget& handle = knob.addComponent<Widget>();
        // The stick only points to the two widgets, which belong to their own objects. They are
        // set before any input arrives, as DraggingStick uses background without a null check.
        j.background = &background;
        j.handle = &handle;
        return j;
    }

    Engine engine;
};

TEST_F(JoystickTest, DragGivesAxesWithinTheUnitCircleAndDeadZone) {
    struct Case {
        const char* what;
        Vec2 point;
        float deadZone;
        std::int32_t axes;
        bool snap;
        Vec2 expected;
    };
    // Expected values are the offset from (300, 200) divided by the radius 100. {250, 300} gives
    // (-0.5, 1), whose length sqrt(1.25) is over 1, so it is scaled back to the rim. {310, 205}
    // has length 0.11, below the dead zone of 0.2, and gives zero, while 0.3 passes through
    // without rescaling. Snapping turns (0.2, 0.9) into (0, 1).
    const Case cases[] = {
        {"half right", {350, 200}, 0, 0, false, {0.5f, 0}},
        {"up and left, beyond the rim",
         {250, 300},
         0,
         0,
         false,
         {-0.5f / std::sqrt(1.25f), 1.0f / std::sqrt(1.25f)}},
        {"far beyond the rim", {300, 600}, 0, 0, false, {0, 1}},
        {"inside the dead zone", {310, 205}, 0.2f, 0, false, {0, 0}},
        {"just outside it", {330, 200}, 0.2f, 0, false, {0.3f, 0}},
        {"horizontal only", {350, 250}, 0, 1, false, {0.5f, 0}},
        {"vertical only", {350, 250}, 0, 2, false, {0, 0.5f}},
        {"snapped", {320, 290}, 0, 0, true, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Joystick& j = stick();
        j.deadZone = c.deadZone;
        j.axisOptions = c.axes;
        j.snapX = j.snapY = c.snap;
        j.pointerDown(c.point);
        EXPECT_NEAR(j.Horizontal(), c.expected.x, 1e-5f);
        EXPECT_NEAR(j.Vertical(), c.expected.y, 1e-5f);
        // The small margin allows for float rounding when an offset beyond the rim is scaled to
        // length 1.
        EXPECT_LE(j.input().length(), 1.0f + 1e-6f);
        j.pointerUp(c.point);
        EXPECT_EQ(j.Direction(), (Vec2{}));
        EXPECT_EQ(j.handle->anchoredPosition, (Vec2{}));
        // Each case builds a new stick under the same names, so the old one is removed first. The
        // reference j must not be used after this.
        engine.destroy(j.object());
    }
}

TEST_F(JoystickTest, HandleFollowsInputAndSubclassesExtendTheInputStep) {
    auto& j = stick<DraggingStick>();
    j.handleRange = 0.5f;
    // Exactly on the rim: magnitude 1 is not greater than 1, so the base stays at x = 300.
    j.drag({400, 200});
    EXPECT_EQ(j.handle->anchoredPosition, (Vec2{50, 0}));  // radius 100 x range 0.5
    j.drag({600, 200});
    // 300 units from the centre over a radius of 100. The handle range of 0.5 limits the handle
    // only, not this magnitude.
    EXPECT_FLOAT_EQ(j.magnitudes.back(), 3.0f);
    EXPECT_EQ(j.background->anchoredPosition, (Vec2{500, 200}));  // dragged along by 2 radii
    EXPECT_FLOAT_EQ(j.Horizontal(), 1.0f);

    // A screen point as the background's anchored position, as the floating mode places it.
    EXPECT_EQ(j.screenPointToAnchoredPosition({120, 80}), (Vec2{120, 80}));
    // Input can also be set without a pointer, and it keeps its sign.
    j.setInput({0, -0.25f});
    EXPECT_NEAR(j.Vertical(), -0.25f, 1e-6f);
    j.setInput({});
    EXPECT_EQ(j.Direction(), (Vec2{}));
}

TEST_F(JoystickTest, AnimatorKeepsNamedBooleans) {
    Object& player = engine.createObject("Player");
    auto& animator = player.addComponent<Animator>();
    // Asking for a parameter that was never set gives false.
    EXPECT_FALSE(animator.getBool("Aming"));
    animator.setBool("Aming", true);
    // Setting true again is not a new raise: timesRaised counts changes from false to true, hence
    // 1 below.
    animator.setBool("Aming", true);
    animator.setBool("AddBulleting", true);
    animator.setBool("AddBulleting", false);
    EXPECT_TRUE(animator.getBool("Aming"));
    EXPECT_FALSE(animator.getBool("AddBulleting"));
    EXPECT_EQ(animator.timesRaised("Aming"), 1);
    // Lowering a parameter does not remove it; it stays known with the value false.
    EXPECT_TRUE(animator.hasParameter("AddBulleting"));
    EXPECT_FALSE(animator.hasParameter("aming"));  // names are exact
}

}  // namespace
}  // namespace tarn

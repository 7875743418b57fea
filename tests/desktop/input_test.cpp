// Input from the window system reaches the game's controls by the driver's paths: keys and the
// mouse on the joystick, the fire trigger held by Space and by the mouse, R and Escape on the
// bound buttons, typing into a text input.

#include <cmath>

#include "platform/ui/Joystick.h"
#include "tests/desktop/DesktopFixture.h"

namespace tarn::testing {
namespace {

class InputTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!IsSkipped()) {
            open("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
            stick = widget<Joystick>("/RaidHud/Stick");
            fire = widget<PointerTrigger>("/RaidHud/Fire");
            ASSERT_NE(stick, nullptr);
            ASSERT_NE(fire, nullptr);
        }
    }
    Joystick* stick = nullptr;
    PointerTrigger* fire = nullptr;
};

TEST_F(InputTest, KeysDeflectTheJoystickNoFurtherThanOne) {
    struct Step {
        SDL_Scancode code;
        bool down;
        float h, v;
    };
    const float d = std::sqrt(0.5f);
    const Step steps[] = {
        {SDL_SCANCODE_D, true, 1, 0},      {SDL_SCANCODE_W, true, d, d},
        {SDL_SCANCODE_D, false, 0, 1},     {SDL_SCANCODE_LEFT, true, -d, d},
        {SDL_SCANCODE_S, true, -1, 0},     {SDL_SCANCODE_W, false, -d, -d},
        {SDL_SCANCODE_LEFT, false, 0, -1}, {SDL_SCANCODE_S, false, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(SDL_GetScancodeName(step.code)) + (step.down ? " down" : " up"));
        key(step.code, step.down);
        settle();
        EXPECT_NEAR(stick->Horizontal(), step.h, 1e-4);
        EXPECT_NEAR(stick->Vertical(), step.v, 1e-4);
        EXPECT_LE(stick->input().length(), 1.0f + 1e-5f);
    }
}

TEST_F(InputTest, MouseDragsTheJoystickAndReleasesIt) {
    const Rect base = widget<Widget>("/RaidHud/Stick/Base")->screenRect({1280, 720});
    const Vec2 c = centre(base);
    mouseMove(c + Vec2{50, 0});
    mouseButton(c + Vec2{50, 0}, true);
    settle();
    EXPECT_NEAR(stick->Horizontal(), 0.5f, 0.03f);
    EXPECT_NEAR(stick->Vertical(), 0.0f, 0.03f);
    // Dragged past the rim upwards: full deflection, straight up; the handle follows.
    mouseMove(c + Vec2{0, 250});
    settle();
    EXPECT_NEAR(stick->Horizontal(), 0.0f, 0.03f);
    EXPECT_NEAR(stick->Vertical(), 1.0f, 0.03f);
    EXPECT_GT(widget<Widget>("/RaidHud/Stick/Base/Knob")->anchoredPosition.y, 50);
    // Keys do not fight a held stick.
    key(SDL_SCANCODE_D, true);
    settle();
    EXPECT_NEAR(stick->Vertical(), 1.0f, 0.03f);
    key(SDL_SCANCODE_D, false);
    mouseButton(c + Vec2{0, 250}, false);
    settle();
    EXPECT_EQ(stick->input(), Vec2{});
    EXPECT_EQ(widget<Widget>("/RaidHud/Stick/Base/Knob")->anchoredPosition, Vec2{});
}

TEST_F(InputTest, SpaceAndTheMouseHoldTheFireButton) {
    key(SDL_SCANCODE_SPACE, true);
    settle();
    EXPECT_TRUE(fire->pressed());
    EXPECT_EQ(probe->downs, 1);
    settle();  // held: no second press
    EXPECT_EQ(probe->downs, 1);
    EXPECT_EQ(probe->ups, 0);
    key(SDL_SCANCODE_SPACE, false);
    settle();
    EXPECT_FALSE(fire->pressed());
    EXPECT_EQ(probe->ups, 1);

    const Vec2 button = centre(fire->screenRect({1280, 720}));
    mouseMove(button);
    mouseButton(button, true);
    settle();
    EXPECT_TRUE(fire->pressed());
    EXPECT_EQ(probe->downs, 2);
    mouseButton(button, false);
    settle();
    EXPECT_FALSE(fire->pressed());
    EXPECT_EQ(probe->ups, 2);
}

TEST_F(InputTest, KeysAndClicksReachTheBoundButtons) {
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_R, false);
    settle();
    EXPECT_EQ(probe->reloads, 1);
    // A click within one frame's events: pressed in one frame, released in the next.
    const Vec2 reload = centre(widget<Button>("/RaidHud/Reload")->screenRect({1280, 720}));
    mouseMove(reload);
    mouseButton(reload, true);
    mouseButton(reload, false);
    engine->runFrames(3);
    EXPECT_EQ(probe->reloads, 2);
    // Escape closes the open panel through its close button, then asks to leave.
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    EXPECT_EQ(probe->closes, 1);
    EXPECT_FALSE(engine->findPath("/RaidHud/RulePanel")->activeSelf());
    EXPECT_FALSE(desktop->menu().isOpen());
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    EXPECT_EQ(probe->closes, 1);
    EXPECT_TRUE(desktop->menu().isOpen());
    EXPECT_FALSE(desktop->quitRequested());
    key(SDL_SCANCODE_ESCAPE, true);
    settle();
    EXPECT_FALSE(desktop->menu().isOpen());
}

TEST_F(InputTest, AHeldFireButtonThatIsHiddenIsReleased) {
    const Vec2 button = centre(fire->screenRect({1280, 720}));
    mouseMove(button);
    mouseButton(button, true);
    settle();
    ASSERT_TRUE(fire->pressed());
    engine->findPath("/RaidHud/Fire")->setActive(false);
    engine->runFrame();
    EXPECT_FALSE(fire->pressed());
    EXPECT_EQ(probe->ups, 1);
    mouseButton(button, false);
    settle();
    EXPECT_EQ(probe->ups, 1);
}

TEST_F(InputTest, WheelAndSwipeScrollTheList) {
    auto* list = widget<ScrollView>("/RaidHud/RankList");
    ASSERT_NE(list, nullptr);
    const Vec2 over = centre(list->screenRect({1280, 720}));
    mouseMove(over);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;  // towards the user: further down the list
    push(wheel);
    settle();
    const float afterWheel = list->scroll;
    EXPECT_GT(afterWheel, 0.05f);
    EXPECT_LT(afterWheel, 1.0f);
    // A swipe upwards moves the list on; one far past the end stops at the bottom.
    mouseButton(over, true);
    settle();
    for (int step = 1; step <= 5; ++step) {
        mouseMove(over + Vec2{0, 60.0f * static_cast<float>(step)});
        engine->runFrame();
    }
    mouseButton(over + Vec2{0, 300}, false);
    settle();
    EXPECT_FLOAT_EQ(list->scroll, 1.0f);
    // The top entry has scrolled out of the list's view, the last one into it.
    const desktop::Image image = desktop->capture();
    const Rect view = list->screenRect({1280, 720});
    const float lastY =
        widget<Widget>("/RaidHud/RankList/Entries/Entry11")->screenRect({1280, 720}).min.y;
    EXPECT_LT(lastY, view.min.y);  // below the view before scrolling
    EXPECT_GT(countNear(image, pixels(view), desktop::kLabelColor), 30);
}

// A finger on a canvas point, as a touch screen reports it (window fractions).
SDL_Event fingerEvent(desktop::Desktop& desktop, Uint32 type, SDL_FingerID id, Vec2 canvas) {
    const Vec2 w = desktop.painter().toWindow(canvas);
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = w.x / static_cast<float>(desktop.window().width());
    e.tfinger.y = w.y / static_cast<float>(desktop.window().height());
    e.tfinger.pressure = 1;
    return e;
}

TEST_F(InputTest, TwoFingersHoldTheJoystickAndTheFireButtonAtOnce) {
    const Vec2 base = centre(widget<Widget>("/RaidHud/Stick/Base")->screenRect({1280, 720}));
    const Vec2 button = centre(fire->screenRect({1280, 720}));
    push(fingerEvent(*desktop, SDL_FINGERDOWN, 1, base + Vec2{-50, 0}));
    push(fingerEvent(*desktop, SDL_FINGERDOWN, 2, button));
    settle();
    EXPECT_NEAR(stick->Horizontal(), -0.5f, 0.03f);
    EXPECT_TRUE(fire->pressed());
    push(fingerEvent(*desktop, SDL_FINGERMOTION, 1, base + Vec2{0, -100}));
    settle();
    EXPECT_NEAR(stick->Horizontal(), 0.0f, 0.03f);
    EXPECT_NEAR(stick->Vertical(), -1.0f, 0.03f);
    EXPECT_TRUE(fire->pressed());
    push(fingerEvent(*desktop, SDL_FINGERUP, 2, button));
    settle();
    EXPECT_FALSE(fire->pressed());
    EXPECT_EQ(probe->ups, 1);
    EXPECT_NEAR(stick->Vertical(), -1.0f, 0.03f);
    push(fingerEvent(*desktop, SDL_FINGERUP, 1, base + Vec2{0, -100}));
    settle();
    EXPECT_EQ(stick->input(), Vec2{});
    // A tap elsewhere acts as the mouse: on the reload button it clicks.
    const Vec2 reload = centre(widget<Button>("/RaidHud/Reload")->screenRect({1280, 720}));
    push(fingerEvent(*desktop, SDL_FINGERDOWN, 3, reload));
    push(fingerEvent(*desktop, SDL_FINGERUP, 3, reload));
    engine->runFrames(3);
    EXPECT_EQ(probe->reloads, 1);
}

TEST_F(InputTest, AGamepadSteersFiresAndReloads) {
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    settle();  // the router opens the new controller
    auto set = [&](SDL_GameControllerAxis axis, Sint16 value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, axis, value), 0) << SDL_GetError();
    };
    set(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    set(SDL_CONTROLLER_AXIS_LEFTY, -32767);  // up
    settle();
    EXPECT_NEAR(stick->Horizontal(), std::sqrt(0.5f), 0.02f);
    EXPECT_NEAR(stick->Vertical(), std::sqrt(0.5f), 0.02f);
    set(SDL_CONTROLLER_AXIS_LEFTX, 2000);  // inside the dead zone with the other axis at rest
    set(SDL_CONTROLLER_AXIS_LEFTY, 0);
    settle();
    EXPECT_EQ(stick->input(), Vec2{});
    set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    settle();
    EXPECT_TRUE(fire->pressed());
    set(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);  // a trigger at rest (axis bottom)
    settle();
    EXPECT_FALSE(fire->pressed());
    EXPECT_EQ(probe->ups, 1);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1), 0);
    settle();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0), 0);
    settle();
    EXPECT_EQ(probe->reloads, 1);
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    settle();
}

// A guest's raid played with the mouse and keyboard on the game's own scenes: the guest button
// clicked, Space fires (the shots are heard), R reloads, Escape asks to leave.
TEST_F(DesktopTest, AGuestRaidPlayedWithMouseAndKeys) {
    open("Login", TARN_SOURCE_ASSETS);
    const Vec2 guest = centre(widget<Button>("/Canvas/GuestButton")->screenRect({1280, 720}));
    mouseMove(guest);
    mouseButton(guest, true);
    mouseButton(guest, false);
    for (int i = 0; i < 600 && engine->scenes().activeName() != "PlayerTourist"; ++i) {
        engine->runFrame();
    }
    ASSERT_EQ(engine->scenes().activeName(), "PlayerTourist");
    engine->runFrames(30);
    engine->audio().takePlayed();
    key(SDL_SCANCODE_W, true);
    key(SDL_SCANCODE_SPACE, true);
    engine->runFrames(60);
    key(SDL_SCANCODE_SPACE, false);
    key(SDL_SCANCODE_W, false);
    settle();
    int shots = 0;
    for (const auto& clip : engine->audio().takePlayed()) {
        shots += clip == "Shot_Full" ? 1 : 0;
    }
    EXPECT_GE(shots, 2);
    // The magazine counter shows the shots taken, and is full again 2.5 s after R.
    Object* counter = engine->findWithTag("BulletCount");
    ASSERT_NE(counter, nullptr);
    const Label* rounds = counter->getComponent<Label>();
    ASSERT_NE(rounds, nullptr);
    EXPECT_EQ(rounds->plainText(), std::to_string(8 - shots));
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_R, false);
    engine->runFrames(2 + 160);
    EXPECT_EQ(rounds->plainText(), "8");
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    settle();
    EXPECT_TRUE(desktop->menu().isOpen());
}

TEST_F(DesktopTest, TypedTextReachesTheFocusedInput) {
    open("Login", TARN_SOURCE_ASSETS);
    auto* name = widget<TextInput>("/Canvas/NameInput");
    ASSERT_NE(name, nullptr);
    const Vec2 field = centre(name->screenRect({1280, 720}));
    mouseMove(field);
    mouseButton(field, true);
    mouseButton(field, false);
    engine->runFrames(3);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "张三 ok");
    push(text);
    settle();
    EXPECT_EQ(name->text, "张三 ok");
    // The characters typed join the font atlas.
    engine->runFrame();
    EXPECT_TRUE(desktop->painter().hasGlyph(0x5F20));
    key(SDL_SCANCODE_BACKSPACE, true);
    key(SDL_SCANCODE_BACKSPACE, false);
    engine->runFrames(3);
    EXPECT_EQ(name->text, "张三 o");
    EXPECT_EQ(widget<TextInput>("/Canvas/PasswordInput")->text, "");
}

}  // namespace
}  // namespace tarn::testing

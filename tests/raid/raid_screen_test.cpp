// The raid screen on the real raid scenes: its panels through their buttons, leaving at once (a
// guest, a finished raid), the leave charge with its confirmation and its report against a
// loopback server (every reply, a failed transport and a reply that never comes), and the
// raider's message with its length check.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "core/LanguageMange.h"
#include "core/RefusalText.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Widgets.h"
#include "raid/MangeCanvasOut.h"
#include "tests/core/login_fixture.h"
#include "world/ButtonEvent.h"

namespace tarn {
namespace {

using testing::GameServer;
using testing::payloadReply;
using testing::Received;
using testing::ServerReply;
using testing::TempDir;

// Expected wording comes from the same table the screen reads, so the tests do not depend on the
// exact text. An empty result is reported here because comparing two empty strings would pass
// unnoticed. A harness has to exist first, since it creates the table.
std::string text(const std::string& key) {
    const std::string found = LanguageMange::Text(key);
    EXPECT_FALSE(found.empty()) << "no text for " << key;
    return found;
}

// A base address where nothing listens: a network failure.
std::string closedBase() {
    // The server is destroyed on return, after its address has been handed out, so the port it
    // used no longer has a listener.
    GameServer closed;
    return closed.base();
}

// A raid scene in a headless engine wired like the game, with the text table and sound player
// that the login screen leaves behind.
class RaidHarness {
  public:
    // The order in this constructor matters: register the game's classes, create the objects the
    // login would have left, set the store, load the scene, run a frame, then look for the screen.
    RaidHarness(const TempDir& dir, const std::string& serverBase,
                const std::string& scene = "PlayerOut", const std::string& language = "English")
        : engine_([&] {
              // The options are completed in a lambda because the engine is built in the
              // initialiser list and needs the language setting from its start.
              EngineOptions options =
                  testing::coreOptions(dir, serverBase, testing::uniqueSecretApplication());
              options.settings.language = language;
              return options;
          }()) {
        // The components below are created by class name, so their classes have to be registered
        // first.
        registerGame(engine_);
        // Marked to survive the load, because the raid scene and the tests read texts after the
        // scene has changed.
        Object& table = engine_.createObject("TextTable");
        table.attach(engine_.registry().create("LanguageMange"));
        engine_.keepAcrossLoads(table);
        Object& sounds = engine_.createObject("SoundPlayer");
        sounds.attach(engine_.registry().create("AudioSource"));
        sounds.attach(engine_.registry().create("SoundMange"));
        // A quiet city: no towers, and the raided player can pay for no tank.
        DataBase& store = DataBase::GetInstance();
        // Written before the load so that scripts starting with the scene see these values. They
        // also overwrite whatever a test put in these three fields before creating the harness.
        store.eyTowerInfo = "";
        store.eyMoney = 0;
        store.eyBlood = 0;
        loaded_ = engine_.scenes().loadNow(scene);
        engine_.runFrame();
        // This stays null when the scene fails to load, which is why ready() has to be asserted
        // before screen() is used.
        screen_ = engine_.findComponent<MangeCanvasOut>();
        // Throws away the sounds of the scene's start, so a later played() reports only what the
        // test caused.
        engine_.audio().takePlayed();
    }

    ::testing::AssertionResult ready() {
        // A failure carries the engine's log, where the reason for a scene that did not start is
        // most likely to be found. Reading the log also empties it, so a second call has only
        // newer lines to show.
        if (loaded_ && screen_ != nullptr) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "raid scene did not start:";
        for (const auto& line : engine_.log().takeLines()) {
            failure << "\n  " << line;
        }
        return failure;
    }

    Engine& engine() { return engine_; }
    // Dereferences without a check, so it needs a successful ready().
    MangeCanvasOut& screen() { return *screen_; }
    std::string scene() { return engine_.scenes().activeName(); }

    // Gives null for an unknown path. Hidden objects are found as well, and several tests rely on
    // that to open a panel with setActive.
    Object* at(const std::string& path) { return engine_.findPath("/RaidCanvas/" + path); }
    // Looks at the whole chain of parents: an active object under a hidden panel counts as not
    // shown.
    bool shown(const std::string& path) {
        Object* object = at(path);
        return object != nullptr && object->activeInHierarchy();
    }
    // Clicks a button of the raid canvas as a player would; false when it cannot be clicked.
    bool click(const std::string& path) {
        // True means that the button took the click, not that its handler did anything. The leave
        // button still returns true while it is being ignored, so tests check the effect
        // separately.
        Object* object = at(path);
        Button* button = object != nullptr ? object->getComponent<Button>() : nullptr;
        return button != nullptr && button->click();
    }
    std::string firstChildText(const std::string& path) {
        // Assumes a first child with a Label. The canvas test checks this for the four message
        // panels; other paths would need a check of their own.
        Object* first = at(path)->child(0);
        return first->getComponent<Label>()->text;
    }
    // Visibility is tested first, so text left over in a hidden pop-up does not count as a
    // message.
    bool popUpShows(const std::string& message) {
        return shown("AllMessage") && firstChildText("AllMessage") == message;
    }
    TextInput* input() { return at("WriteMessage/WriteInput")->getComponent<TextInput>(); }
    void type(const std::string& message) { input()->setText(message); }
    std::string typed() { return input()->text; }
    // Each leave effect is a root object with this clone name. Destroyed objects can remain among
    // the roots for a while, so they are filtered out. The pointers are borrowed from the engine
    // and should not be kept across frames.
    std::vector<Object*> effects() {
        std::vector<Object*> found;
        for (const auto& root : engine_.roots()) {
            if (root->name() == "tarnMagic(Clone)" && !root->isDestroyed()) {
                found.push_back(root.get());
            }
        }
        return found;
    }
    // Taking the list empties it, so one call uses up every sound so far, including those that did
    // not match. Asking for two clips in a row would lose the second. The name is matched as a
    // substring.
    bool played(const std::string& clip) {
        for (const std::string& name : engine_.audio().takePlayed()) {
            if (name.find(clip) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    ::testing::AssertionResult runUntilScene(const std::string& name) {
        // Scene changes finish over several frames, so this runs the engine until the name
        // matches. On a timeout the log is added to the failure.
        if (testing::runUntil(engine_, [&] { return scene() == name; })) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "still in " << scene() << ":";
        for (const auto& line : engine_.log().takeLines()) {
            failure << "\n  " << line;
        }
        return failure;
    }

  private:
    Engine engine_;
    bool loaded_ = false;
    // Borrowed from the raid scene, so it is meant for use only while that scene is loaded.
    MangeCanvasOut* screen_ = nullptr;
};

// The raider as a granted raid leaves him.
void setUpRaider(std::int32_t meMoney, std::int32_t meBlood, std::int32_t intEarnGold,
                 std::int32_t intBlood) {
    // Call this after the harness is built, because its constructor also writes to the store. With
    // success and death both false the raid counts as running, so a raider's leave button asks for
    // confirmation. The '&' in the password shows whether form values are escaped on their way to
    // the server.
    DataBase& store = DataBase::GetInstance();
    store.meName = "raider";
    store.mePwd = "pw&1";
    store.meUID = "7";
    store.meBossID = "";
    store.eyUID = "42";
    store.meMoney = meMoney;
    store.meBlood = meBlood;
    store.intEarnGold = intEarnGold;
    store.intBlood = intBlood;
    store.boolSuccess = false;
    store.isPlayerDeath = false;
    store.isAllBtn = true;
    store.isOpen = false;
}

// The store is a singleton that outlives each test, so it is reset before every one. Harnesses are
// made in the test bodies because server address and scene differ, and they are destroyed before
// the fixture's server and directory.
class RaidScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { DataBase::ResetForTests(); }
    std::unique_ptr<RaidHarness> open(const std::string& base,
                                      const std::string& scene = "PlayerOut") {
        auto harness = std::make_unique<RaidHarness>(dir_, base, scene);
        // An EXPECT in a helper cannot stop the calling test, so each test asserts ready() again
        // before using the harness.
        EXPECT_TRUE(harness->ready());
        return harness;
    }

    GameServer server_;
    TempDir dir_;
};

TEST_F(RaidScreenTest, PanelsOpenAndCloseFromTheirButtons) {
    auto h = open(server_.base());
    ASSERT_TRUE(h->ready());
    DataBase& store = DataBase::GetInstance();
    setUpRaider(1000, 9, 0, 0);

    // Rules: the heading at size 26, then the body; the panel counts as open.
    ASSERT_TRUE(h->click("RuleButton"));
    EXPECT_TRUE(h->shown("RuleMessage"));
    EXPECT_EQ(h->at("RuleMessage")->getComponentInChildren<Label>()->text,
              "<size=26>" + text("Inkey030") + ":</size>" + text("Inkey031"));
    EXPECT_TRUE(store.isOpen);
    // While a panel is open the fire button does not start firing.
    ButtonEvent::intDown = 0;
    // intDown is static, so a temporary ButtonEvent reads and changes the same state as the one in
    // the scene.
    ButtonEvent().MouseDown();
    EXPECT_EQ(ButtonEvent::intDown, 0);
    ASSERT_TRUE(h->click("RuleMessage/RuleCloseButton"));
    EXPECT_FALSE(h->shown("RuleMessage"));
    EXPECT_FALSE(store.isOpen);
    // The same call now takes effect, which shows that the open panel was what blocked it before.
    ButtonEvent().MouseDown();
    EXPECT_EQ(ButtonEvent::intDown, 1);
    ButtonEvent().MouseUp();
    // It opens again once closed, but not while another panel holds isOpen.
    ASSERT_TRUE(h->click("RuleButton"));
    EXPECT_TRUE(h->shown("RuleMessage"));
    // Hiding the panel directly skips its close button and leaves isOpen set. The next click
    // reaches the button, but the handler opens nothing.
    h->at("RuleMessage")->setActive(false);
    ASSERT_TRUE(h->click("RuleButton"));
    EXPECT_FALSE(h->shown("RuleMessage"));
    // No close button ran, so the flag has to be cleared by hand before the next part.
    store.isOpen = false;

    // The death panel (the message panel of the world scripts) leads to the blood explanation.
    h->at("ShowMassage")->setActive(true);
    // Activating the panel by hand does not touch the flag, so the test sets it to match an open
    // panel.
    store.isOpen = true;
    ASSERT_TRUE(h->click("ShowMassage/DeathBloodButton"));
    EXPECT_TRUE(h->shown("BloodExplane"));
    EXPECT_EQ(h->firstChildText("BloodExplane"), text("Inkey032"));
    EXPECT_FALSE(h->shown("ShowMassage"));
    EXPECT_TRUE(store.isOpen);  // the explanation leaves the flag alone
    ASSERT_TRUE(h->click("BloodExplane/CloseExplaneButton"));
    EXPECT_FALSE(h->shown("BloodExplane"));
    EXPECT_FALSE(store.isOpen);
    // The same explanation from the raid's own button.
    ASSERT_TRUE(h->click("BloodButton"));
    EXPECT_TRUE(h->shown("BloodExplane"));
    ASSERT_TRUE(h->click("BloodExplane/CloseExplaneButton"));

    h->at("ShowMassage")->setActive(true);
    store.isOpen = true;
    ASSERT_TRUE(h->click("ShowMassage/DeathCloseButton"));
    EXPECT_FALSE(h->shown("ShowMassage"));
    // Unlike the explanation's close button, this one hides its panel and leaves isOpen as it was.
    EXPECT_TRUE(store.isOpen);
    store.isOpen = false;

    h->at("WriteMessage")->setActive(true);
    ASSERT_TRUE(h->click("WriteMessage/CloseWriteButton"));
    EXPECT_FALSE(h->shown("WriteMessage"));

    // The shop: a pop-up for 1.5 seconds of game time.
    ASSERT_TRUE(h->click("ShopButton"));
    EXPECT_TRUE(h->popUpShows(text("InKey0045")));
    // The two checks sit on either side of the limit: still visible after 85 frames, gone after
    // 95. At sixty frames a second that is about 1.42 and 1.58 seconds.
    h->engine().runFrames(85);
    EXPECT_TRUE(h->shown("AllMessage"));
    h->engine().runFrames(10);
    EXPECT_FALSE(h->shown("AllMessage"));
    // Opening and closing panels, the shop included, sends no request.
    EXPECT_TRUE(server_.received().empty());
    EXPECT_EQ(h->scene(), "PlayerOut");
}

// Visits the object before its children and does not skip inactive ones, so hidden panels are
// covered too.
void visit(Object& object, const std::function<void(Object&)>& each) {
    each(object);
    for (const auto& child : object.children()) {
        visit(*child, each);
    }
}

// Both raid scenes, on a device set to either language: every control of the raid canvas reaches
// a handler, every panel the screen works on is there, and every caption and message reads.
TEST_F(RaidScreenTest, TheCanvasIsBoundAndReadsInBothLanguages) {
    // Texts shown in panels and pop-ups, which the caption check below does not reach. Spelling
    // varies between "Inkey" and "InKey" and has to be kept as it is, since these are the keys
    // looked up.
    const char* const keys[] = {"InKey004", "Inkey005", "Inkey006", "Inkey030",
                                "Inkey031", "Inkey032", "Inkey034", "Inkey035",
                                "Inkey036", "Inkey037", "Inkey038", "InKey0045"};
    for (const std::string scene : {"PlayerOut", "PlayerTourist"}) {
        for (const std::string language : {"English", "Chinese"}) {
            SCOPED_TRACE(scene + " " + language);
            // Every combination starts from a clean store and its own engine, so no text or flag
            // carries over from the one before.
            DataBase::ResetForTests();
            RaidHarness h(dir_, server_.base(), scene, language);
            ASSERT_TRUE(h.ready());
            // Checks that the language setting arrived. Without this, both passes could run in one
            // language and still succeed.
            ASSERT_EQ(LanguageMange::Instance()->strlanguage, language);
            const MangeCanvasOut& screen = h.screen();
            for (const Ref<Object>* panel :
                 {&screen.player, &screen.tarnMagic, &screen.panelDeath, &screen.messageAll,
                  &screen.messExplane, &screen.ruleMessage, &screen.panelYesNO,
                  &screen.WriteMessage}) {
                // Tests that the reference leads to an object, not just that the field exists.
                EXPECT_TRUE(*panel);
            }
            // These four show their message in the Label of their first child, which is also what
            // firstChildText reads. Moving another child to the front would break both.
            for (const Ref<Object>* panel : {&screen.messageAll, &screen.messExplane,
                                             &screen.panelYesNO, &screen.panelDeath}) {
                ASSERT_TRUE(*panel);
                ASSERT_NE((*panel)->child(0), nullptr) << (*panel)->path();
                EXPECT_NE((*panel)->child(0)->getComponent<Label>(), nullptr) << (*panel)->path();
            }
            // A hidden panel's captions are looked up when it is first shown.
            Object& canvas = *h.engine().findPath("/RaidCanvas");
            for (const auto& panel : canvas.children()) {
                panel->setActive(true);
            }
            // Gives the panels just activated a frame to fill in their captions before they are
            // read.
            h.engine().runFrame();
            int buttons = 0;
            int captions = 0;
            visit(canvas, [&](Object& object) {
                if (const Button* button = object.getComponent<Button>()) {
                    ++buttons;
                    // Inside the lambda a failed ASSERT leaves only the lambda, so the walk goes
                    // on with the next object and one run reports every faulty control.
                    ASSERT_FALSE(button->onClick.empty()) << object.path();
                    for (const ControlBinding& binding : button->onClick) {
                        // A control names its handler by class and operation as text, so a
                        // misspelling would not be caught at build time. Both parts are looked up
                        // in the registry here.
                        const auto* info = h.engine().registry().find(binding.className);
                        ASSERT_NE(info, nullptr) << object.path();
                        EXPECT_TRUE(info->operations.contains(binding.operation))
                            << object.path() << ": " << binding.operation;
                    }
                }
                // Objects with this component use their own name as the text key, so renaming one
                // changes its caption.
                if (object.getComponent("GetWordE") != nullptr) {
                    ++captions;
                    const std::string& caption = object.getComponent<Label>()->text;
                    EXPECT_FALSE(caption.empty()) << object.path();
                    EXPECT_EQ(caption, LanguageMange::Text(object.name())) << object.path();
                }
            });
            // Lower bounds keep the walk from passing on an empty or half-built canvas; adding
            // controls does not break them.
            EXPECT_GE(buttons, 13);
            EXPECT_GE(captions, 15);
            for (const char* key : keys) {
                EXPECT_FALSE(LanguageMange::Text(key).empty()) << key;
            }
        }
    }
}

// A raider struck down at the gold comes back at the start with the message panel still up (it
// stays until the raid screen acts) and may then ask to leave: the confirmation must hide neither
// that panel nor a control of the raid.
TEST_F(RaidScreenTest, TheLeaveConfirmationCoversNothingItCanMeet) {
    auto h = open(server_.base());
    ASSERT_TRUE(h->ready());
    // Rectangles are worked out for a 1280 by 720 screen, and the confirmation can be measured
    // without opening it.
    const auto rectOf = [](const Object& object) {
        return object.getComponent<Widget>()->screenRect({1280, 720});
    };
    // The comparisons are strict, so rectangles that share just an edge do not overlap: one ending
    // at x = 100 and one starting there are apart.
    const auto overlap = [](const Rect& a, const Rect& b) {
        return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
    };
    std::vector<Object*> met = {h->at("ShowMassage")};
    for (const char* layer : {"/RaidHud", "/RaidCanvas"}) {
        for (const auto& child : h->engine().findPath(layer)->children()) {
            // Direct children of either layer count if they take input through a button, a pointer
            // trigger or the joystick. Plain labels may be covered, and buttons inside panels are
            // not collected.
            if (child->getComponent<Button>() != nullptr ||
                child->getComponent<PointerTrigger>() != nullptr ||
                child->getComponent<Joystick>() != nullptr) {
                met.push_back(child.get());
            }
        }
    }
    // Guards against a renamed layer or component leaving little to compare, which would let the
    // loop below pass without testing much.
    ASSERT_GE(met.size(), 8u);
    const Rect confirmation = rectOf(*h->at("PanelYesNO"));
    for (const Object* other : met) {
        EXPECT_FALSE(overlap(confirmation, rectOf(*other))) << other->path();
    }
}

TEST_F(RaidScreenTest, LeaveChargeIsShownAndCancelKeepsTheRaid) {
    auto h = open(server_.base());
    ASSERT_TRUE(h->ready());
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // With money above zero the gold is the larger of 30 % and the earnings, otherwise 200: 2000
    // with 350 earned gives 600, and -50 with 500 earned gives 200. Ties round to even, so 5 (1.5)
    // costs 2 and 15 (4.5) costs 4. Blood above 5 costs the larger of 5 and the blood spent; at 5
    // or below it costs 2, even with 8 spent.
    const struct {
        std::int32_t meMoney, meBlood, intEarnGold, intBlood;
        std::int32_t gold, blood;
    } cases[] = {
        {0, 9, 0, 0, 200, 5},
        {-50, 9, 500, 0, 200, 5},
        {1000, 9, 350, 0, 350, 5},
        {2000, 9, 350, 0, 600, 5},
        {1000, 9, 0, 0, 300, 5},
        {5, 9, 0, 0, 2, 5},
        {15, 9, 0, 0, 4, 5},
        {1005, 9, 0, 0, 302, 5},
        {1000, 5, 0, 8, 300, 2},
        {1000, 6, 0, 0, 300, 5},
        {1000, 9, 0, 7, 300, 7},
        {1000, -3, 0, 0, 300, 2},
        {kMax, kMax, kMax, kMax, kMax, kMax},
        {kMax, 9, 0, 0, 644245094, 5},
    };
    DataBase& store = DataBase::GetInstance();
    for (const auto& c : cases) {
        // Rewrites all figures and flags, so one harness can serve every row.
        setUpRaider(c.meMoney, c.meBlood, c.intEarnGold, c.intBlood);
        ASSERT_TRUE(h->click("HomeButton"));
        const std::string expected = text("Inkey034") + ":\n" + text("Inkey035") + ":" +
                                     std::to_string(c.gold) + "\n" + text("Inkey036") + ":" +
                                     std::to_string(c.blood);
        EXPECT_TRUE(h->shown("PanelYesNO")) << c.meMoney;
        EXPECT_EQ(h->firstChildText("PanelYesNO"), expected) << c.meMoney << " " << c.meBlood;
        // A cleared isAllBtn is what makes the leave button ignore further presses while the
        // confirmation is open.
        EXPECT_FALSE(store.isAllBtn);
        // A second press while the confirmation is open does nothing.
        store.meMoney = 0;
        // The money has just been set to 0, so a fresh calculation would show 200 gold. In a row
        // such as 1000, where 300 is on show, unchanged text proves that the press was ignored.
        EXPECT_TRUE(h->click("HomeButton"));
        EXPECT_EQ(h->firstChildText("PanelYesNO"), expected);
        ASSERT_TRUE(h->click("PanelYesNO/CancelButton"));
        EXPECT_FALSE(h->shown("PanelYesNO"));
        // Cancel has to set the flag again, or the leave button would stay dead for the rest of
        // the raid.
        EXPECT_TRUE(store.isAllBtn);
        // Nothing is charged by looking at the price.
        EXPECT_EQ(store.intEarnGold, c.intEarnGold);
        EXPECT_EQ(store.intBlood, c.intBlood);
    }
    // A few frames give a request sent by mistake the chance to arrive before the server is
    // checked.
    h->engine().runFrames(5);
    EXPECT_TRUE(server_.received().empty());
    EXPECT_TRUE(h->effects().empty());
    EXPECT_FALSE(h->played("GoCityFight"));
    EXPECT_EQ(h->scene(), "PlayerOut");
}

TEST_F(RaidScreenTest, GuestAndFinishedRaidsLeaveAtOnce) {
    // A guest leaves for the login whatever the state of the raid. A raider skips the charge only
    // after winning or dying, and goes to his own city.
    const struct {
        std::string raid;
        std::string name;
        bool success;
        bool dead;
        std::string to;
    } cases[] = {
        {"PlayerTourist", "Tourist", false, false, "Login"},  // even in the middle of a raid
        {"PlayerTourist", "Tourist", true, false, "Login"},
        {"PlayerTourist", "Tourist", false, true, "Login"},
        {"PlayerOut", "raider", true, false, "PlayerIn"},
        {"PlayerOut", "raider", false, true, "PlayerIn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raid + " " + c.name + (c.success ? " won" : "") + (c.dead ? " dead" : ""));
        DataBase::ResetForTests();
        // Each case ends in another scene, so each needs a new harness.
        auto h = open(server_.base(), c.raid);
        ASSERT_TRUE(h->ready());
        setUpRaider(1000, 9, 120, 1);
        DataBase& store = DataBase::GetInstance();
        // setUpRaider describes a raid in progress under the name "raider", so the case's own name
        // and flags have to be written after it.
        store.meName = c.name;
        store.boolSuccess = c.success;
        store.isPlayerDeath = c.dead;
        // The raider stands somewhere, looking ahead and a little down.
        Object* player = h->engine().findPath("/Player");
        ASSERT_NE(player, nullptr);
        player->setPosition({10.0f, 0.5f, 20.0f});
        player->setRotation(Quat::euler(30.0f, 60.0f, 0.0f));
        // Taken before the click, so the expected position rests on where the player looked when
        // he pressed the button.
        const Vec3 facing = player->forward();

        ASSERT_TRUE(h->click("HomeButton"));
        EXPECT_FALSE(h->shown("PanelYesNO"));
        EXPECT_FALSE(store.isAllBtn);
        EXPECT_TRUE(h->played("GoCityFight"));
        auto effects = h->effects();
        ASSERT_EQ(effects.size(), 1u);
        // The effect appears three units along the x and z of the facing and one unit above the
        // player: 0.5 + 1 = 1.5. Looking down shortens the horizontal distance, because x and z
        // are not rescaled, but it does not lower the effect.
        const Vec3 at = effects[0]->position();
        EXPECT_NEAR(at.x, 10.0f + 3.0f * facing.x, 1e-4);
        EXPECT_NEAR(at.y, 1.5f, 1e-4);
        EXPECT_NEAR(at.z, 20.0f + 3.0f * facing.z, 1e-4);
        const Quat turned = Quat::angleAxis(90.0f, Vec3::right());
        const Quat got = effects[0]->rotation();
        // The dot product of two unit quaternions is 1 or -1 when they describe the same rotation,
        // since q and -q turn alike; hence the absolute value.
        EXPECT_NEAR(
            std::abs(got.x * turned.x + got.y * turned.y + got.z * turned.z + got.w * turned.w),
            1.0, 1e-4);
        // Pressed again on the way out: nothing more.
        EXPECT_TRUE(h->click("HomeButton"));
        // isAllBtn stays false once the player is leaving, so the second press adds no second
        // effect.
        EXPECT_EQ(h->effects().size(), 1u);
        EXPECT_TRUE(h->runUntilScene(c.to));
        // Leaving this way costs nothing: the 1000 in hand and the 120 earned are as they were
        // set.
        EXPECT_EQ(store.meMoney, 1000);
        EXPECT_EQ(store.intEarnGold, 120);
    }
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(RaidScreenTest, LeaveReportReplies) {
    // No HTTP status is negative, so this value cannot be mistaken for a real reply.
    const int kNetwork = -1;
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // On acceptance both charges come off the balances: 1000 - 350 = 650 and 9 - 7 = 2. After a
    // refusal or a failure the balances stay at 1000 and 9. In the wrapping row, kMin + 100 - 200
    // passes the lower bound and comes out at kMax - 99.
    const struct {
        std::int32_t meMoney, meBlood, intEarnGold, intBlood;
        int status;  // kNetwork: nothing listens
        std::string payload;
        std::string message;  // pop-up; "" when the player goes home
        std::int32_t chargeGold, chargeBlood;
        std::int32_t moneyAfter, bloodAfter;
    } cases[] = {
        {1000, 9, 350, 7, 200, "1", "", 350, 7, 650, 2},
        {0, 9, 0, 0, 200, "1", "", 200, 5, -200, 4},
        {1000, 5, 0, 0, 200, "", "", 300, 2, 700, 3},  // no payload still counts as accepted
        {1000, 9, 0, 0, 200, "whatever", "", 300, 5, 700, 4},
        // Wraps, as every sum of the game's figures does.
        {kMin + 100, kMin + 1, 0, 0, 200, "1", "", 200, 2, kMax - 99, kMax},
        {1000, 9, 350, 7, 200, "10", "Inkey006:10", 350, 7, 1000, 9},
        {1000, 9, 350, 7, 200, "6", "Inkey006:6", 350, 7, 1000, 9},
        {1000, 9, 350, 7, 200, "7", "Inkey006:7", 350, 7, 1000, 9},
        {1000, 9, 350, 7, 200, "9", "Inkey006:9", 350, 7, 1000, 9},
        {1000, 9, 350, 7, 500, "1", "Inkey005", 350, 7, 1000, 9},
        {1000, 9, 350, 7, kNetwork, "", "InKey004", 350, 7, 1000, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.meMoney) + " status " + std::to_string(c.status) +
                     " payload '" + c.payload + "'");
        DataBase::ResetForTests();
        GameServer server;
        server.answer([&c](const Received&) {
            // The 500 row carries the payload "1", which would be accepted with status 200, so it
            // shows that the status is judged before the payload.
            return c.status == 200 ? payloadReply(c.payload)
                                   : ServerReply{c.status, testing::replyXml(c.payload)};
        });
        auto h = open(c.status == kNetwork ? closedBase() : server.base());
        ASSERT_TRUE(h->ready());
        setUpRaider(c.meMoney, c.meBlood, c.intEarnGold, c.intBlood);
        DataBase& store = DataBase::GetInstance();

        ASSERT_TRUE(h->click("HomeButton"));
        ASSERT_TRUE(h->click("PanelYesNO/ConfirmButton"));
        EXPECT_FALSE(h->shown("PanelYesNO"));
        // Confirming frees the controls at once, without waiting for the reply, so a slow server
        // does not freeze the raid.
        EXPECT_TRUE(store.isAllBtn);
        EXPECT_TRUE(h->played("GoCityFight"));
        ASSERT_EQ(h->effects().size(), 1u);
        // The screen holds on to the effect it created; this is the object that has to go when the
        // leave is refused.
        EXPECT_TRUE(h->screen().gbjCicle == h->effects()[0]);
        // The charge is written before the report goes out.
        EXPECT_EQ(store.intEarnGold, c.chargeGold);
        EXPECT_EQ(store.intBlood, c.chargeBlood);

        if (c.message.empty()) {
            EXPECT_TRUE(h->runUntilScene("PlayerIn"));
        } else {
            // An answered request still has to be handled by the screen, so a few more frames pass
            // before the pop-up is read.
            ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
            h->engine().runFrames(2);
            std::string message = c.message;
            // The table writes refusals as "Inkey006:" and the code. The prefix is nine characters
            // long, so substr(9) turns "Inkey006:10" into "10".
            if (message.rfind("Inkey006:", 0) == 0) {
                message = RefusalText("GameLiYanxi", message.substr(9));
            } else {
                message = text(message);
            }
            EXPECT_TRUE(h->popUpShows(message)) << h->firstChildText("AllMessage");
            EXPECT_EQ(h->scene(), "PlayerOut");
            EXPECT_TRUE(store.isAllBtn);
            // A refusal takes the effect away again; a failed transport leaves it standing.
            EXPECT_EQ(h->effects().size(), c.message.rfind("Inkey006", 0) == 0 ? 0u : 1u);
            // A failed leave does not restore the raid's earlier figures: the charge stays written
            // there while the balances are untouched.
            EXPECT_EQ(store.intEarnGold, c.chargeGold);
            EXPECT_EQ(store.intBlood, c.chargeBlood);
        }
        EXPECT_EQ(store.meMoney, c.moneyAfter);
        EXPECT_EQ(store.meBlood, c.bloodAfter);

        const auto received = server.received();
        if (c.status == kNetwork) {
            EXPECT_TRUE(received.empty());
            continue;
        }
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].endpoint, "GameLiYanxi");
        // The subtraction is done unsigned because signed overflow is undefined in C++. For kMin +
        // 1 less 2 it wraps to 2147483647, the same figure the game reaches.
        const std::string recordBlood = std::to_string(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(c.meBlood) - static_cast<std::uint32_t>(c.chargeBlood)));
        // The record mixes two moments: money is the balance before the charge, while blood
        // already has the charge taken off. The first row gives "raider[pw&1[1000[2[42[7[350[7",
        // with blood 9 - 7 = 2.
        const std::string record = "raider[pw&1[" + std::to_string(c.meMoney) + "[" + recordBlood +
                                   "[42[" + std::to_string(c.chargeBlood) + "[" +
                                   std::to_string(c.chargeGold) + "[7";
        using Fields = std::vector<std::pair<std::string, std::string>>;
        // The pairs are compared in sequence, so the order of the form keys is checked as well as
        // their values. "ladi" is sent even though it is empty.
        EXPECT_EQ(received[0].fields, (Fields{{"messi", record},
                                              {"pike", "Tarn"},
                                              {"ladi", ""},
                                              {"jiqi", h->engine().settings().clientKey}}));
    }
}

TEST_F(RaidScreenTest, LeaveWhoseReplyNeverComesLeavesTheScreenUsable) {
    testing::SilentServer silent;
    auto h = open(silent.base());
    ASSERT_TRUE(h->ready());
    setUpRaider(1000, 9, 0, 0);
    DataBase& store = DataBase::GetInstance();
    ASSERT_TRUE(h->click("HomeButton"));
    ASSERT_TRUE(h->click("PanelYesNO/ConfirmButton"));
    h->engine().runFrames(300);
    // Shows that the request is still waiting, so the checks below describe a pending leave and
    // not one that has already failed.
    EXPECT_EQ(h->engine().http().inFlight(), 1u);
    EXPECT_EQ(h->scene(), "PlayerOut");
    // The raid goes on: buttons enabled, panels open and close, the leave can be asked again.
    EXPECT_TRUE(store.isAllBtn);
    ASSERT_TRUE(h->click("RuleButton"));
    EXPECT_TRUE(h->shown("RuleMessage"));
    ASSERT_TRUE(h->click("RuleMessage/RuleCloseButton"));
    ASSERT_TRUE(h->click("HomeButton"));
    EXPECT_TRUE(h->shown("PanelYesNO"));
    // Confirmed again once the server answers, the player pays once and goes home.
    server_.answerPayload("1");
    // The address is changed while the first request is still open. That one stays with the silent
    // server, and the next confirmation goes to the server that answers.
    h->engine().settings().serverBase = server_.base();
    ASSERT_TRUE(h->click("PanelYesNO/ConfirmButton"));
    EXPECT_TRUE(h->runUntilScene("PlayerIn"));
    // The first confirmation left 300 and 5 in the raid's figures. The second charge is the larger
    // of 300 and 300 and of 5 and 5, so asking again does not raise the price: 1000 - 300 = 700
    // and 9 - 5 = 4.
    EXPECT_EQ(store.meMoney, 700);
    EXPECT_EQ(store.meBlood, 4);
    EXPECT_EQ(server_.received().size(), 1u);
}

TEST_F(RaidScreenTest, LeaveConfirmedTwiceIsChargedOnce) {
    server_.answerPayload("1");
    auto h = open(server_.base());
    ASSERT_TRUE(h->ready());
    setUpRaider(1000, 9, 0, 0);
    // The second round gets through because confirming sets isAllBtn again while the first reply
    // is still on its way.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(h->click("HomeButton"));
        ASSERT_TRUE(h->click("PanelYesNO/ConfirmButton"));
    }
    // Both replies in before a frame passes, so that the home city cannot have taken over before
    // the second one is handled.
    HttpClient& http = h->engine().http();
    // The deadline turns a lost reply into a failed assertion instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (http.inFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
        // The client is driven directly, without engine frames, so replies are collected while the
        // scene stands still. The short wait keeps the loop from spinning.
        http.waitForActivity(50);
        http.poll();
    }
    ASSERT_EQ(http.inFlight(), 0u);
    h->engine().runFrame();
    EXPECT_EQ(server_.received().size(), 2u);
    DataBase& store = DataBase::GetInstance();
    // The server accepted both reports, yet only the first acceptance is charged. Taking both
    // would leave 400 gold and -1 blood.
    EXPECT_EQ(store.meMoney, 700);
    EXPECT_EQ(store.meBlood, 4);
    // On the way home the leave control is off.
    EXPECT_FALSE(store.isAllBtn);
    // The button still takes the click, but the handler ignores it, so no new confirmation can
    // start during the scene change.
    EXPECT_TRUE(h->click("HomeButton"));
    EXPECT_FALSE(h->shown("PanelYesNO"));
    EXPECT_TRUE(h->runUntilScene("PlayerIn"));
    EXPECT_EQ(store.meMoney, 700);
}

TEST_F(RaidScreenTest, MessageLengthsAreCheckedAfterTrimming) {
    auto h = open(server_.base());
    ASSERT_TRUE(h->ready());
    setUpRaider(1000, 9, 0, 0);
    const std::string astral = "\xF0\x9F\x98\x80";  // one character, two UTF-16 code units
    const std::string ideographicSpace = "\xE3\x80\x80";
    // Trimmed text must have 5 to 200 UTF-16 code units. An astral character counts as two: 198
    // letters and one make exactly 200 and pass, 199 and one make 201 and fail, and two with an
    // "a" reach 5. Inner blanks count, so "ab de" is long enough.
    const struct {
        std::string typed;
        std::string sent;  // "" when refused
        std::string key;   // the refusal's text
    } cases[] = {
        {"abcd", "", "Inkey037"},
        {"   abcd \t\n", "", "Inkey037"},
        {ideographicSpace + "abcd" + ideographicSpace, "", "Inkey037"},
        {"", "", "Inkey037"},
        {"abcde", "abcde", ""},
        {"  ab de  ", "ab de", ""},
        {std::string(200, 'a'), std::string(200, 'a'), ""},
        {" " + std::string(200, 'b') + " ", std::string(200, 'b'), ""},
        {std::string(201, 'a'), "", "Inkey038"},
        {std::string(198, 'c') + astral, std::string(198, 'c') + astral, ""},
        {std::string(199, 'c') + astral, "", "Inkey038"},
        {"中文五个字", "中文五个字", ""},
        {astral + astral + "a", astral + astral + "a", ""},
    };
    for (const auto& c : cases) {
        // The server collects requests from all rows, so each row compares with the count it
        // started from.
        const std::size_t before = server_.received().size();
        // An accepted message closes the panel, so it has to be opened again for each row.
        h->at("WriteMessage")->setActive(true);
        h->type(c.typed);
        ASSERT_TRUE(h->click("WriteMessage/SubmitButton"));
        // Refused rows send nothing, and the wait has to succeed for them too.
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        const auto received = server_.received();
        EXPECT_EQ(h->typed(), c.typed);  // the input keeps what was typed
        if (c.key.empty()) {
            ASSERT_EQ(received.size(), before + 1) << c.typed;
            EXPECT_EQ(received.back().field("meixi"), c.sent);
            EXPECT_FALSE(h->shown("WriteMessage"));
        } else {
            // A bad length is caught on the device: the count does not move, and the panel stays
            // open so that the player can correct the text.
            EXPECT_EQ(received.size(), before) << c.typed;
            EXPECT_TRUE(h->popUpShows(text(c.key))) << c.typed;
            EXPECT_TRUE(h->shown("WriteMessage"));
        }
    }
    // The screen reads its text from this very input, the one the test types into.
    EXPECT_TRUE(h->screen().inputInfo == h->input());
}

TEST_F(RaidScreenTest, MessageReplies) {
    const int kNetwork = -1;
    const struct {
        int status;
        std::string payload;
        std::string message;  // "" when the panel closes without one
    } cases[] = {
        {200, "1", ""},           {200, "", ""},          {200, "10", "Inkey006:10"},
        {200, "5", "Inkey006:5"}, {500, "1", "Inkey005"}, {kNetwork, "", "InKey004"},
    };
    // The server's answer refers to these two variables, so the loop has to set them before each
    // click. This lets one server and one screen serve all rows.
    std::string payload;
    int status = 200;
    server_.answer([&](const Received&) {
        return status == 200 ? payloadReply(payload) : ServerReply{status, "error"};
    });
    auto h = open(server_.base());
    ASSERT_TRUE(h->ready());
    setUpRaider(1000, 9, 0, 0);
    const std::string liveBase = h->engine().settings().serverBase;
    // Needs its own short-lived server, because the fixture's server has to keep running for the
    // other rows.
    const std::string deadBase = closedBase();
    for (const auto& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status) + " payload '" + c.payload + "'");
        payload = c.payload;
        status = c.status;
        h->engine().settings().serverBase = c.status == kNetwork ? deadBase : liveBase;
        // More than the 1.5 seconds a pop-up lasts, so any message seen below belongs to the
        // current row.
        h->engine().runFrames(100);  // the last pop-up is gone
        const std::size_t before = server_.received().size();
        h->at("WriteMessage")->setActive(true);
        h->type("  Pay your tribute.  ");
        ASSERT_TRUE(h->click("WriteMessage/SubmitButton"));
        ASSERT_TRUE(testing::runUntilAnswered(h->engine()));
        if (c.message.empty()) {
            // Sent: the panel closes with a short confirmation.
            EXPECT_FALSE(h->shown("WriteMessage"));
            // Success uses the same pop-up as the errors, so the text has to be compared, not just
            // whether something is shown.
            EXPECT_TRUE(h->popUpShows(text("MessageSent")));
        } else {
            EXPECT_TRUE(h->shown("WriteMessage"));
            // The wording of a code is looked up together with the endpoint's name, so the message
            // endpoint is given here and not the leave report's.
            const std::string expected = c.message.rfind("Inkey006:", 0) == 0
                                             ? RefusalText("GameLuoBen", c.message.substr(9))
                                             : text(c.message);
            EXPECT_TRUE(h->popUpShows(expected)) << h->firstChildText("AllMessage");
        }
        const auto received = server_.received();
        if (c.status == kNetwork) {
            // Without a listener the live server's count must stay put, and there is no form to
            // inspect.
            EXPECT_EQ(received.size(), before);
            continue;
        }
        ASSERT_EQ(received.size(), before + 1);
        using Fields = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(received.back().endpoint, "GameLuoBen");
        // The text arrives trimmed. "42" is the raided player's uid, followed by the raider's name
        // and password as setUpRaider stored them.
        EXPECT_EQ(received.back().fields, (Fields{{"hawei", "42"},
                                                  {"meixi", "Pay your tribute."},
                                                  {"jiekexun", "raider"},
                                                  {"maidang", "pw&1"},
                                                  {"fengyun", h->engine().settings().clientKey},
                                                  {"fengyan", "bossword"}}));
    }
    // Messages never charge or move anything.
    DataBase& store = DataBase::GetInstance();
    // Checked once after all rows, so neither an accepted nor a failed message can have changed
    // the balance.
    EXPECT_EQ(store.meMoney, 1000);
    EXPECT_EQ(h->scene(), "PlayerOut");
}

}  // namespace
}  // namespace tarn

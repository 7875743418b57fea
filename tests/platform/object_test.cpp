/*
 * Builds a small scene in a fresh engine per test, changes it through the public calls and
 * compares what the engine then reports. Lookup, hierarchy and cloning checks read results
 * directly after the change, without running a frame. Delayed destruction and component starts
 * depend on time, so those tests advance the engine a counted number of frames. Call order is
 * checked through string lists that components append to, and the whole list is compared, so an
 * extra or repeated call fails as well as a missing one.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

using testing::Recorder;
using testing::testOptions;

TEST(Object, LookupByTagAndNameFindsTheFirstActiveInCreationOrder) {
    Engine engine(testOptions());
    Object& a = engine.createObject("Tower");
    a.setTag("tower");
    Object& b = engine.createObject("Tower");
    b.setTag("tower");
    Object& hidden = engine.createObject("Hidden");
    hidden.setTag("tower");
    hidden.setActive(false);

    EXPECT_EQ(engine.findWithTag("tower"), &a);
    EXPECT_EQ(engine.find("Tower"), &a);
    a.setActive(false);
    EXPECT_EQ(engine.findWithTag("tower"), &b);
    // The object "Hidden" also carries this tag, so a list of one shows that inactive objects are
    // skipped, not just placed last.
    EXPECT_EQ(engine.findAllWithTag("tower"), (std::vector<Object*>{&b}));
    a.setActive(true);
    b.setTag("other");  // retagging keeps the index in order
    EXPECT_EQ(engine.findAllWithTag("tower"), (std::vector<Object*>{&a}));
    // By now b has another tag and the third object is inactive, so a is the last match. No frame
    // runs before the next lookup.
    engine.destroy(a);
    EXPECT_EQ(engine.findWithTag("tower"), nullptr) << "destroyed objects leave lookups at once";
    EXPECT_EQ(engine.find("Hidden"), nullptr) << "inactive objects are not found by name";
}

TEST(Object, ChildrenByIndexNameAndPathAndWorldTransform) {
    Engine engine(testOptions());
    Object& root = engine.createObject("Root");
    root.setPosition({10, 0, 0});
    root.setRotation(Quat::euler(0, 90, 0));
    Object& arm = engine.createObject("Arm", &root);
    // Local (0, 0, 2) turned 90 degrees about y becomes (2, 0, 0); added to the root's (10, 0, 0)
    // this gives world x 12 and z 0.
    arm.setLocalPosition({0, 0, 2});
    Object& hand = engine.createObject("Hand", &arm);

    EXPECT_EQ(root.child(0), &arm);
    EXPECT_EQ(root.child(1), nullptr);
    EXPECT_EQ(root.findChild("Arm/Hand"), &hand);
    EXPECT_EQ(engine.findPath("/Root/Arm/Hand"), &hand);
    EXPECT_EQ(hand.path(), "/Root/Arm/Hand");
    // Turned 90 degrees about y, local +z points along world +x.
    EXPECT_NEAR(arm.position().x, 12, 1e-4);
    EXPECT_NEAR(arm.position().z, 0, 1e-4);
    EXPECT_NEAR(arm.forward().x, 1, 1e-4);
    root.setActive(false);
    EXPECT_FALSE(hand.activeInHierarchy());
    EXPECT_TRUE(hand.activeSelf());
    // The arm stands at (12, 0, 0), so the target lies straight along world +z. The root is still
    // turned, so lookAt has to allow for the parent's rotation.
    arm.lookAt({12, 0, 5});
    EXPECT_NEAR(arm.forward().z, 1, 1e-4);
}

TEST(Object, CloneNamesRemapsInnerReferencesAndGivesNewIds) {
    Engine engine(testOptions());
    engine.registry().add<Recorder>("Recorder");
    Object& outside = engine.createObject("Outside");
    Object& tmpl = engine.createObject("Tank");
    Object& turret = engine.createObject("Turret", &tmpl);
    auto& head = tmpl.addComponent<Recorder>();
    head.label = "head";
    // This reference points into the subtree being cloned, while far.other points out of it. The
    // two need opposite treatment when copied.
    head.other = &turret;
    head.counter = 7;
    auto& far = turret.addComponent<Recorder>();
    far.label = "far";
    far.other = &outside;
    tmpl.setTag("tower02");

    // Half a turn about y takes forward from +z to -z, hence the -1 checked at the end.
    Object& clone = engine.instantiate(tmpl, {1, 2, 3}, Quat::euler(0, 180, 0));
    EXPECT_EQ(clone.name(), "Tank(Clone)");
    EXPECT_EQ(clone.child(0)->name(), "Turret");
    EXPECT_EQ(clone.tag(), "tower02");
    EXPECT_NE(clone.instanceId(), tmpl.instanceId());
    EXPECT_NE(clone.child(0)->instanceId(), turret.instanceId());
    auto* copy = clone.getComponent<Recorder>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->label, "head");
    EXPECT_EQ(copy->counter, 7);
    EXPECT_EQ(copy->other.get(), clone.child(0))
        << "a reference inside the template follows the clone";
    EXPECT_EQ(clone.child(0)->getComponent<Recorder>()->other.get(), &outside)
        << "a reference outside stays";
    EXPECT_NEAR(clone.position().y, 2, 1e-5);
    EXPECT_NEAR(clone.forward().z, -1, 1e-4);
}

TEST(Object, DelayedDestroyEndsAfterItsGameTimeAndRefsGoNull) {
    Engine engine(testOptions());
    Object& effect = engine.createObject("Effect");
    Ref<Object> ref = &effect;
    engine.destroy(effect, 2.5);
    // 149 frames of 1/60 s make about 2.483 s, just short of the delay.
    engine.runFrames(149);
    EXPECT_TRUE(ref) << "still there before 2.5 s";
    engine.runFrames(1);
    EXPECT_FALSE(ref) << "gone at 2.5 s (frame 150 at 1/60 s)";
    EXPECT_EQ(engine.find("Effect"), nullptr);
}

TEST(Object, StartRunsOnceOnlyWhileActiveInTheHierarchy) {
    std::vector<std::string> journal;  // outlives the engine, whose end reports destroys
    Engine engine(testOptions());
    Object& shown = engine.createObject("Shown");
    Object& hidden = engine.createObject("Hidden");
    hidden.setActive(false);
    auto& a = shown.addComponent<Recorder>();
    a.label = "a";
    a.journal = &journal;
    auto& b = hidden.addComponent<Recorder>();
    b.label = "b";
    b.journal = &journal;
    // Three frames but one expected entry: start must not repeat per frame, and b must wait while
    // its object is hidden.
    engine.runFrames(3);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:start"}));
    hidden.setActive(true);
    engine.runFrames(2);
    // Hiding and showing again must not count as a new start for b.
    hidden.setActive(false);
    hidden.setActive(true);
    engine.runFrames(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:start", "b:start"}));
}

TEST(Widgets, ButtonRunsBoundHandlersThenListenersInOrder) {
    struct Screen : Component {
        std::vector<std::string> calls;
        void Go() { calls.push_back("Go"); }
        void Say(std::string what) { calls.push_back("Say " + what); }
    };
    Engine engine(testOptions());
    // Handlers are given as strings, so the component and its operations are registered under the
    // same names before the click.
    engine.registry()
        .add<Screen>("Screen")
        .operation("Go", &Screen::Go)
        .operation("Say", &Screen::Say);
    auto& screen = engine.createObject("Canvas").addComponent<Screen>();
    Object& go = engine.createObject("GoButton");
    auto& button = go.addComponent<Button>();
    // The target is null and the button's own object has no Screen, yet the call reaches the one
    // on "Canvas".
    button.onClick.push_back({nullptr, "Screen", "Go", ""});
    button.onClick.push_back({nullptr, "Screen", "Say", "hi"});
    button.addListener([&] { screen.calls.push_back("listener"); });
    EXPECT_TRUE(button.click());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"Go", "Say hi", "listener"}));
    go.setActive(false);
    EXPECT_FALSE(button.click()) << "a hidden button does not click";
    EXPECT_EQ(screen.calls.size(), 3u);
}

}  // namespace
}  // namespace tarn

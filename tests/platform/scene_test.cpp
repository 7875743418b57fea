/*
 * Loads scenes into an engine and checks when the switch happens, what outlives it and what a
 * failed load reports. loadNow() has switched by the time it returns, while loadAsync() hands back
 * a SceneLoad and the switch comes at the end of a frame, once activation is allowed. A failed
 * load puts its message in that handle. Scenes name component classes as text, so a class has to
 * be registered before a scene that uses it is loaded.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

using testing::Recorder;
using testing::testOptions;

class Keeper : public Component {
  public:
    std::vector<float> progress;
    std::shared_ptr<SceneLoad> load;
    bool resumed = false;
    // Taken by value so that the coroutine keeps its own copy; a reference to the temporary made
    // from a literal would dangle after the statement that starts the routine.
    Routine watch(std::string scene) {
        load = engine().scenes().loadAsync(scene);
        // Has to come before the first wait, or the switch could happen at the end of the next
        // frame.
        load->setAllowActivation(false);
        // The first reading is taken inside startRoutine() and the other four in frames 1 to 4.
        // Frame 5 leaves the loop and allows the switch.
        for (int i = 0; i < 5; ++i) {
            progress.push_back(load->progress());
            co_await nextFrame();
        }
        load->setAllowActivation(true);
        co_await load;
        resumed = true;
    }
};

TEST(Scene, LoadHeldAtPointNineUntilAllowedThenSwitches) {
    Engine engine(testOptions());
    tarn::testing::installWorldModules(engine);
    engine.registry().add<Keeper>("Keeper");
    ASSERT_TRUE(engine.scenes().loadNow("Menu"));
    EXPECT_EQ(engine.scenes().activeName(), "Menu");
    Object& keptByCode = engine.createObject("Session");
    engine.keepAcrossLoads(keptByCode);
    auto& keeper = keptByCode.addComponent<Keeper>();
    keeper.startRoutine(keeper.watch("Second"));
    engine.runFrames(4);
    EXPECT_EQ(engine.scenes().activeName(), "Menu") << "held back";
    EXPECT_EQ(keeper.progress, (std::vector<float>{0.9f, 0.9f, 0.9f, 0.9f, 0.9f}));
    engine.runFrames(1);  // allowed in this frame's routines, switched at its end
    EXPECT_EQ(engine.scenes().activeName(), "Second");
    EXPECT_EQ(engine.findPath("/Canvas"), nullptr) << "old scene destroyed";
    EXPECT_NE(engine.findPath("/Music"), nullptr) << "kept by scene data";
    EXPECT_NE(engine.find("Session"), nullptr) << "kept by code";
    EXPECT_NE(engine.findWithTag("Ground"), nullptr);
    // The switch came after this frame's routines had run, so the awaiting routine can go on in
    // the next frame at the earliest.
    EXPECT_FALSE(keeper.resumed);
    engine.runFrame();
    EXPECT_TRUE(keeper.resumed) << "a kept routine awaiting the load goes on";
    EXPECT_FLOAT_EQ(keeper.load->progress(), 1.0f);
}

TEST(Scene, SwitchEndsOldRoutinesAndRunsCreatedBeforeAnyStart) {
    struct Looper : Component {
        int* ticks = nullptr;
        Routine loop() {
            // The loop has no end of its own, so only the removal of its object can stop the
            // count.
            for (;;) {
                ++*ticks;
                co_await nextFrame();
            }
        }
    };
    Engine engine(testOptions());
    tarn::testing::installWorldModules(engine);
    engine.registry().add<Recorder>("Recorder");
    ASSERT_TRUE(engine.scenes().loadNow("Menu"));
    int ticks = 0;
    auto& looper = engine.findPath("/Canvas")->addComponent<Looper>();
    // Must be set before startRoutine(), which runs loop() up to its first wait and so uses the
    // pointer at once.
    looper.ticks = &ticks;
    looper.startRoutine(looper.loop());
    engine.runFrames(3);
    auto load = engine.scenes().loadAsync("Recorders");
    ASSERT_TRUE(load->error().empty()) << load->error();
    // The journal belongs to no single engine or recorder, so entries from earlier use are cleared
    // before the switch.
    Recorder::globalJournal().clear();
    engine.runFrame();  // switches at the end of this frame
    // Read after the switching frame, because routines still run in that frame before the switch.
    const int atSwitch = ticks;
    engine.runFrames(3);
    EXPECT_EQ(ticks, atSwitch) << "the old scene's routine never resumes";
    EXPECT_EQ(engine.scheduler().count(), 0u);
    // Both created entries come before either start, so a start can count on the other component
    // being there.
    const std::vector<std::string> expected = {"first:created", "second:created", "first:start",
                                               "second:start"};
    EXPECT_EQ(Recorder::globalJournal(), expected);
    auto* first = engine.findPath("/First")->getComponent<Recorder>();
    EXPECT_EQ(first->other.get(), engine.findPath("/Second/Inner")) << "references by path";
}

TEST(Scene, HeldLoadWhoseRoutineEndedIsNoLongerPending) {
    Engine engine(testOptions());
    tarn::testing::installWorldModules(engine);
    engine.registry().add<Keeper>("Keeper");
    ASSERT_TRUE(engine.scenes().loadNow("Menu"));
    Object& holder = engine.createObject("Holder");
    auto& keeper = holder.addComponent<Keeper>();
    keeper.startRoutine(keeper.watch("Second"));
    engine.runFrames(2);
    EXPECT_TRUE(engine.scenes().loading());
    // No frame may run between this and destroy(): watch() is still in its loop and would read
    // progress through the empty pointer.
    keeper.load.reset();
    engine.destroy(holder);  // its routine held the only other handle
    engine.runFrames(10);
    EXPECT_FALSE(engine.scenes().loading());
    // Nobody is left to allow the switch, so a load that stayed pending would keep the engine busy
    // for good.
    EXPECT_FALSE(engine.busy());
    EXPECT_EQ(engine.scenes().activeName(), "Menu");
}

TEST(Scene, LoadErrorsNameTheFileAndTheJsonPath) {
    Engine engine(testOptions());
    tarn::testing::installWorldModules(engine);
    // Broken appears twice because its one error text reports both faults; each case looks for a
    // part of the message.
    const struct {
        const char* scene;
        const char* expect;
    } cases[] = {
        {"Broken", "Broken.json: /objects/0/components/1/type: unknown component class 'Nope'"},
        {"Broken", "/objects/0/components/0/txt: no such field"},
        {"Missing", "Missing.json: cannot open the scene file"},
        {"BadRef", "/objects/0/components/0/other: no object at '/Nowhere'"},
        {"NotJson", "NotJson.json: not valid JSON"},
        {"HugeCounter", "/objects/0/components/0/counter: expected a 32-bit integer"},
        // Beyond a double: refused with its place, not thrown out of the loader.
        {"HugeNumber",
         "HugeNumber.json: not valid JSON: [json.exception.out_of_range.406] number overflow "
         "parsing '1e999' at line 3, column 69 (/objects/0/components/0/counter)"},
    };
    engine.registry().add<Recorder>("Recorder");
    for (const auto& c : cases) {
        auto load = engine.scenes().loadAsync(c.scene);
        EXPECT_NE(load->error().find(c.expect), std::string::npos) << load->error();
        EXPECT_FALSE(engine.scenes().loading()) << "a failed load is not pending";
        EXPECT_FLOAT_EQ(load->progress(), 0.0f);
    }
    engine.runFrame();
    // No load succeeded, so there is still no active scene.
    EXPECT_EQ(engine.scenes().activeName(), "");
}

TEST(Scene, TemplatesAreNeverFoundButClone) {
    Engine engine(testOptions());
    tarn::testing::installWorldModules(engine);
    ASSERT_TRUE(engine.scenes().loadNow("Menu"));
    EXPECT_EQ(engine.find("Item"), nullptr);
    // Templates have a lookup of their own; find() above does not see them.
    Object* tmpl = engine.findTemplate("Item");
    ASSERT_NE(tmpl, nullptr);
    Object& clone =
        engine.instantiate(*tmpl, {0, 0, 0}, Quat::identity(), engine.findPath("/Canvas"));
    // The clone is an ordinary object: found by its name with the added suffix, and by path below
    // the parent it was given.
    EXPECT_EQ(engine.find("Item(Clone)"), &clone);
    EXPECT_EQ(clone.getComponent<Label>()->text, "item");
    EXPECT_EQ(engine.findPath("/Canvas/Item(Clone)"), &clone);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST(Scene, IncludedPartsComeFirstAndReferToEachOther) {
    Engine engine(testing::testOptions());
    tarn::testing::installWorldModules(engine);
    engine.registry().add<testing::Recorder>("Recorder");
    ASSERT_TRUE(engine.scenes().loadNow("Assembled"));
    // The template Crate is not counted among the roots. The assertion also guards the indexing
    // below.
    ASSERT_EQ(engine.roots().size(), 3u);
    EXPECT_EQ(engine.roots()[0]->name(), "Ground");
    EXPECT_EQ(engine.roots()[1]->name(), "Watcher");
    EXPECT_EQ(engine.roots()[2]->name(), "Sign");
    EXPECT_NE(engine.findTemplate("Crate"), nullptr);
    auto* watcher = engine.findPath("/Watcher")->getComponent<testing::Recorder>();
    EXPECT_EQ(watcher->other.object(), engine.findPath("/Ground")) << "a reference across parts";
}

TEST(Scene, FaultsInPartsNameThePartFile) {
    Engine engine(testing::testOptions());
    tarn::testing::installWorldModules(engine);
    engine.registry().add<testing::Recorder>("Recorder");
    // The path in a message counts within the file it names, so a fault in a part gives the part's
    // file and not the including scene. Indices start at 0, so /include/1 is the second entry. A
    // scene that includes itself has to end in an error rather than in endless loading.
    const struct {
        const char* scene;
        const char* expect;
    } cases[] = {
        {"AssembledBadly", "BadWatcher.json: /objects/0/components/0/type: unknown component"},
        {"EscapingInclude", "/include/1: expected a part name inside the scenes folder"},
        {"SelfInclude", "SelfInclude.json: includes itself"},
    };
    for (const auto& c : cases) {
        auto load = engine.scenes().loadAsync(c.scene);
        EXPECT_NE(load->error().find(c.expect), std::string::npos) << load->error();
    }
}

}  // namespace
}  // namespace tarn

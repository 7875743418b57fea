/*
 * Steps an engine frame by frame and checks on which frame a waiting routine goes on.
 * startRoutine() runs a routine up to its first wait before it returns, and later frames resume
 * it. Script records what happened, often with the frame number, and the tests compare that record
 * with literal values. Tests about destruction log to variables outside the component, which stay
 * readable once it is gone.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace tarn {
namespace {

using testing::testOptions;

class Script : public Component {
  public:
    std::vector<std::string> events;
    int shared = 0;
    std::vector<int> sharedSeen;

    // The first entry is written inside startRoutine(), the second when the wait ends, so a single
    // entry means the routine is still waiting.
    Routine waitSeconds(double s) {
        events.push_back("begin@" + std::to_string(engine().frameCount()));
        co_await seconds(s);
        events.push_back("end@" + std::to_string(engine().frameCount()));
    }
    Routine writer(int step) {
        for (int i = 0; i < 3; ++i) {
            shared += step;
            // Nothing is awaited between the addition and this record, so another routine cannot
            // come in between.
            sharedSeen.push_back(shared);
            co_await nextFrame();
        }
    }
    Routine endOfFrameLoop() {
        for (int i = 0; i < 2; ++i) {
            events.push_back("eof-wait@" + std::to_string(engine().frameCount()));
            co_await endOfFrame();
            events.push_back("eof@" + std::to_string(engine().frameCount()));
        }
    }
    Routine child() {
        events.push_back("child-begin");
        co_await nextFrame();
        events.push_back("child-end@" + std::to_string(engine().frameCount()));
    }
    Routine parent() {
        events.push_back("parent-begin");
        co_await child();
        events.push_back("parent-end@" + std::to_string(engine().frameCount()));
    }
    // Off by default, so that the other tests see only entries made by routines.
    bool logFrames = false;
    void frame() override {
        if (logFrames) {
            events.push_back("frame@" + std::to_string(engine().frameCount()));
        }
    }
};

TEST(Routine, SecondsOfGameTimeEndOnTheRightFrame) {
    struct Case {
        double seconds;
        double frameSeconds;
        // seconds divided by frameSeconds, but at least 1: 1.5 s at 1/60 s gives 90, and 0 s still
        // waits for the first frame. These frame durations have no exact binary form, so rounding
        // must not shift the end by a frame.
        std::uint64_t endFrame;
    };
    // Started before frame 1; game time at frame k is k × frame duration.
    const Case cases[] = {{1.5, 1.0 / 60, 90},
                          {1.0, 1.0 / 60, 60},
                          {0.0, 1.0 / 60, 1},
                          {1.5, 0.1, 15},
                          {2.5, 0.02, 125}};
    for (const auto& c : cases) {
        Engine engine(testOptions());
        engine.setFrameSeconds(c.frameSeconds);
        auto& script = engine.createObject("s").addComponent<Script>();
        script.startRoutine(script.waitSeconds(c.seconds));
        // Runs well past the latest expected frame, 125, so a second resume would show up as well.
        engine.runFrames(200);
        std::vector<std::string> ends;
        for (const auto& e : script.events) {
            if (e.starts_with("end@")) {
                ends.push_back(e);
            }
        }
        ASSERT_EQ(ends.size(), 1u) << c.seconds;
        EXPECT_EQ(ends[0], "end@" + std::to_string(c.endFrame))
            << c.seconds << " s at " << c.frameSeconds;
    }
}

TEST(Routine, GameTimeWaitHoldsWhileTimeScaleIsZero) {
    Engine engine(testOptions());
    auto& script = engine.createObject("s").addComponent<Script>();
    script.startRoutine(script.waitSeconds(0.5));
    engine.runFrames(10);
    engine.setTimeScale(0);
    engine.runFrames(500);
    EXPECT_EQ(script.events.size(), 1u) << "no progress at time scale 0";
    engine.setTimeScale(1);
    // The wait needs 30 moving frames; 10 passed before the stop, so these 19 leave it one short.
    // Stopped frames still count in frameCount(), hence 10 + 500 + 20 = 530 below.
    engine.runFrames(19);
    EXPECT_EQ(script.events.size(), 1u);
    engine.runFrames(1);
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[1], "end@530");
}

TEST(Routine, EndOfFrameRunsAfterFrameHooksOncePerFrame) {
    Engine engine(testOptions());
    auto& script = engine.createObject("s").addComponent<Script>();
    script.logFrames = true;
    engine.runFrame();  // starts the component
    script.events.clear();
    script.startRoutine(script.endOfFrameLoop());
    engine.runFrames(3);
    // Frame 1 is already over when the routine starts, so its first wait ends in frame 2. The
    // second wait begins during the end of frame 2 and must not be served in that same pass, so it
    // ends in frame 3.
    const std::vector<std::string> expected = {"eof-wait@1", "frame@2", "eof@2",  "eof-wait@2",
                                               "frame@3",    "eof@3",   "frame@4"};
    EXPECT_EQ(script.events, expected);
}

TEST(Routine, AwaitedRoutineRunsNestedAndHandsBack) {
    Engine engine(testOptions());
    auto& script = engine.createObject("s").addComponent<Script>();
    script.startRoutine(script.parent());
    EXPECT_EQ(script.events, (std::vector<std::string>{"parent-begin", "child-begin"}));
    engine.runFrame();
    // The child ends in frame 1 and the parent goes on within the same frame; handing back costs
    // no extra frame.
    EXPECT_EQ(script.events.back(), "parent-end@1");
    EXPECT_EQ(engine.scheduler().count(), 0u);
}

TEST(Routine, DestroyedComponentsRoutineNeverResumes) {
    // Logs into a vector that outlives the component, so that a resumed routine would show.
    struct Logger : Component {
        std::vector<std::string>* log = nullptr;
        Routine child() {
            log->push_back("child-begin");
            co_await nextFrame();
            log->push_back("child-end");
        }
        Routine parent() {
            log->push_back("parent-begin");
            co_await child();
            log->push_back("parent-end");
        }
        Routine waitSeconds(double s) {
            log->push_back("wait-begin");
            co_await seconds(s);
            log->push_back("wait-end");
        }
    };
    Engine engine(testOptions());
    Object& object = engine.createObject("s");
    auto& logger = object.addComponent<Logger>();
    std::vector<std::string> log;
    logger.log = &log;
    logger.startRoutine(logger.parent());
    logger.startRoutine(logger.waitSeconds(0.1));
    // Two, although three coroutines are under way: the awaited child is not counted apart from
    // its parent.
    EXPECT_EQ(engine.scheduler().count(), 2u);
    engine.destroy(object);
    // The count drops inside destroy() itself, before another frame runs.
    EXPECT_EQ(engine.scheduler().count(), 0u);
    // Long enough for the 0.1 s wait to have run out, had it survived.
    engine.runFrames(30);
    EXPECT_EQ(engine.scheduler().count(), 0u);
    EXPECT_EQ(engine.find("s"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"parent-begin", "child-begin", "wait-begin"}));
}

TEST(Routine, RoutineThatDestroysItsOwnObjectStopsAtItsNextWait) {
    struct SelfDestroy : Component {
        int* after = nullptr;
        Routine run() {
            // The coroutine is still executing when its owner is destroyed, so it must stay valid
            // until it reaches the wait below.
            engine().destroy(object());
            co_await nextFrame();
            ++*after;  // must never happen
        }
    };
    Engine engine(testOptions());
    int after = 0;
    auto& s = engine.createObject("x").addComponent<SelfDestroy>();
    s.after = &after;
    s.startRoutine(s.run());
    engine.runFrames(5);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(engine.scheduler().count(), 0u);
}

TEST(Routine, TwoRoutinesOnOneFieldInterleaveFrameByFrame) {
    Engine engine(testOptions());
    auto& script = engine.createObject("s").addComponent<Script>();
    script.startRoutine(script.writer(1));
    script.startRoutine(script.writer(10));
    // Both first steps ran inside startRoutine(), giving 1 and 11. Frame 1 adds 12 and 22, frame 2
    // adds 23 and 33, and frame 3 lets both loops finish. The routines resume in the order they
    // were started.
    engine.runFrames(3);
    EXPECT_EQ(script.sharedSeen, (std::vector<int>{1, 11, 12, 22, 23, 33}));
}

}  // namespace
}  // namespace tarn

// A raid played in the window, by keys through the input router and with frames of varying
// length (a stall among them), is journaled like a driven one: replayed in the same window it
// shows the same picture at the same frame and reaches the same end, and a headless replay in a
// new process reaches the same state hash.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/RaidJournal.h"
#include "core/DataBase.h"
#include "platform/desktop/ReplayControls.h"
#include "platform/scene/FieldIO.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/DriverProcess.h"

namespace tarn::testing {
namespace {

class ReplayTest : public DesktopTest {};

// Pixels whose colour differs by more than a little in some channel.
double differingShare(const desktop::Image& a, const desktop::Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return 1;
    }
    long differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const std::uint8_t* p = a.at(x, y);
            const std::uint8_t* q = b.at(x, y);
            if (std::abs(p[0] - q[0]) > 8 || std::abs(p[1] - q[1]) > 8 ||
                std::abs(p[2] - q[2]) > 8) {
                ++differing;
            }
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

TEST_F(ReplayTest, ARaidPlayedInTheWindowReplaysToTheSamePictureAndEnd) {
    open("Login", TARN_SOURCE_ASSETS);
    auto raid = std::make_unique<RaidJournal>(*engine);
    DataBase& store = DataBase::GetInstance();
    store.meName = "raider";
    store.meUID = "5";
    store.meBlood = 2;
    store.meMoney = 700;
    store.eyUID = "7";
    store.eyTowerInfo = "1:tower:62.0:0.0:70.0]2:tower:55.0:0.0:60.0]";
    store.eyMoney = 600;
    store.eyBlood = 3;
    ASSERT_TRUE(engine->scenes().loadNow("PlayerOut"));

    constexpr int kFrames = 420;
    constexpr int kPictureFrame = 260;
    std::mt19937 jitter(11);
    std::uniform_real_distribution<double> measured(0.009, 0.031);
    double carried = 0;
    desktop::Image original;
    for (int i = 0; i < kFrames; ++i) {
        if (i == 5)
            key(SDL_SCANCODE_W, true);
        if (i == 12)
            key(SDL_SCANCODE_LSHIFT, true);
        if (i == 70)
            key(SDL_SCANCODE_SPACE, true);
        if (i == 110)
            key(SDL_SCANCODE_SPACE, false);
        if (i == 140)
            key(SDL_SCANCODE_D, true);
        if (i == 175)
            key(SDL_SCANCODE_D, false);
        if (i == 330)
            key(SDL_SCANCODE_W, false);
        if (i == 333)
            key(SDL_SCANCODE_LSHIFT, false);
        // A stall at frame 200 counts as a third of a second.
        engine->setFrameSeconds(playedFrameSeconds(i == 200 ? 0.9 : measured(jitter), carried));
        engine->runFrame();
        if (i + 1 == kPictureFrame) {
            original = desktop->capture();
        }
    }
    const Journal journal = raid->recorder().taken();
    ASSERT_EQ(journal.frames(), static_cast<std::uint64_t>(kFrames));
    std::set<double> durations;
    int controls = 0;
    for (const JournalEntry& e : journal.entries) {
        if (e.type == JournalEntry::Type::Frames) {
            durations.insert(e.seconds);
        } else if (e.type == JournalEntry::Type::Control) {
            ++controls;
            EXPECT_TRUE(e.inFrame) << "the window's input lands at the render step";
        }
    }
    EXPECT_GT(durations.size(), 10u);
    EXPECT_TRUE(std::any_of(durations.begin(), durations.end(), [](double d) {
        return d >= 0.330 && d <= 0.336;
    })) << "the stall, cut to a third of a second";
    EXPECT_GE(controls, 8);
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("tarn-replay-" + std::to_string(::getpid()) + ".journal"))
                                 .string();
    std::string error;
    ASSERT_TRUE(saveJournal(journal, file, error)) << error;

    // The same window, replaying: the same picture at the same frame, then the same end.
    ASSERT_TRUE(raid->play(journal, error)) << error;
    engine->runFrames(kPictureFrame);
    const desktop::Image replayed = desktop->capture();
    EXPECT_LT(differingShare(original, replayed), 0.002);
    engine->runFrames(kFrames - kPictureFrame);
    ASSERT_TRUE(raid->player()->finished()) << raid->player()->error();
    EXPECT_EQ(raid->player()->reachedHash(), journal.endHash);
    for (const auto& [field, value] : journal.outcome) {
        nlohmann::json now;
        ASSERT_TRUE(fieldToJson(store, field, now));
        EXPECT_EQ(now.dump(), value) << field;
    }

    // Seeking back: played again from the start without drawing, the same picture again.
    ASSERT_TRUE(raid->seek(kPictureFrame, error)) << error;
    EXPECT_EQ(raid->player()->framesPlayed(), static_cast<std::uint64_t>(kPictureFrame));
    EXPECT_LT(differingShare(original, desktop->capture()), 0.002);

    // Headless, in a new process.
    DriverProcess fresh(TARN_EXE, {"--server", "http://127.0.0.1:9", "--prefs", file + ".prefs"});
    fresh.run("replay " + file);
    fresh.run("frames " + std::to_string(kFrames));
    EXPECT_EQ(fresh.run("statehash").value("hash", ""), journal.endHash);
    fresh.finish();
    raid.reset();
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".prefs");
}

}  // namespace
}  // namespace tarn::testing

namespace tarn::testing {
namespace {

// The replay bar: a click on its progress bar asks to seek there, on its buttons to pause, to
// restart and to change speed.
TEST_F(ReplayTest, TheReplayBarAsksForWhatIsClicked) {
    open("Login", TARN_SOURCE_ASSETS);
    desktop::ReplayControls controls;
    desktop::ReplayView view;
    view.frame = 30;
    view.frames = 120;
    view.seconds = 0.5;
    view.totalSeconds = 2;
    desktop->setOverlay([&] { controls.draw(view); });
    auto clickAt = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        push(e);
        settle();
        e = SDL_Event{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = x;
        e.button.y = y;
        push(e);
        settle();
        e.type = SDL_MOUSEBUTTONUP;
        e.button.state = SDL_RELEASED;
        push(e);
        settle();
        return controls.take();
    };
    // The progress bar runs along the bottom of the window, across its width.
    std::optional<desktop::ReplayRequest> seek;
    for (int y = 719; y > 680 && !seek; y -= 3) {
        seek = clickAt(960, y);
    }
    ASSERT_TRUE(seek.has_value());
    EXPECT_EQ(seek->kind, desktop::ReplayRequest::Kind::Seek);
    EXPECT_NEAR(seek->fraction, 0.75, 0.02);
    // The buttons sit on the line above it, from the left: the mark, pause, restart, speeds.
    std::vector<desktop::ReplayRequest::Kind> kinds;
    std::vector<float> speeds;
    for (int x = 4; x < 640; x += 6) {
        if (const auto asked = clickAt(x, 686)) {
            if (kinds.empty() || kinds.back() != asked->kind || asked->speed != speeds.back()) {
                kinds.push_back(asked->kind);
                speeds.push_back(asked->speed);
            }
        }
    }
    using Kind = desktop::ReplayRequest::Kind;
    const std::vector<Kind> expected = {Kind::TogglePause, Kind::Restart, Kind::Speed,
                                        Kind::Speed,       Kind::Speed,   Kind::Speed};
    EXPECT_EQ(kinds, expected);
    if (speeds.size() == 6) {
        EXPECT_EQ(speeds[2], 0.5f);
        EXPECT_EQ(speeds[3], 1.0f);
        EXPECT_EQ(speeds[4], 2.0f);
        EXPECT_EQ(speeds[5], 4.0f);
    }
    desktop->setOverlay(nullptr);
}

}  // namespace
}  // namespace tarn::testing

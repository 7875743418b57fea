// Replaying a 3-minute raid headless, as fast as it runs on one core: "PlayerOut" built from the
// guest's 16-tower layout, three tanks supplied and chasing, the raider playing it through his
// controls only (the stick swept round every second and a half, the fire button held, a reload
// whenever the magazine is empty, the sprint now and then), so that the raid is a journal. The
// journal is recorded once; each iteration plays it back from its start to its end. Printed:
// the journal's size (and that of the same raid played in a window whose frames jitter), real
// play replayed per second of one core, and the replayed frame against the live one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/Game.h"
#include "app/RaidJournal.h"
#include "bench/support/RatioReporter.h"
#include "core/DataBase.h"
#include "core/Login.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Joystick.h"
#include "world/ButtonEvent.h"
#include "world/RayCircleOut.h"

namespace tarn {
namespace {

constexpr double kRaidSeconds = 180;
constexpr double kFrameSeconds = 1.0 / 60;

EngineOptions options() {
    EngineOptions o;
    o.assetsDir = std::string(TARN_SOURCE_DIR) + "/assets";
    o.preferencesFile = std::filesystem::temp_directory_path() / "tarn-replay-bench-prefs.json";
    o.settings.language = "English";
    o.settings.serverBase = "http://127.0.0.1:9";
    o.randomSeed = 7;
    return o;
}

void setUpStore() {
    DataBase& store = DataBase::GetInstance();
    store.meName = "Raider";
    store.meUID = "5";
    store.meBlood = 1'000'000;  // respawns for the whole raid
    store.meMoney = 1000;
    store.eyUID = "7";
    store.eyMoney = 2'000'000'000;  // tanks for the whole raid
    store.eyMoneyTemp = store.eyMoney;
    store.eyBlood = 0;
    store.eyTowerInfo = Login::GuestTowerLayout();
    store.intTower2 = 0;
    store.isPlayerDeath = false;
    ButtonEvent::intDown = 0;
}

struct Recorded {
    Journal journal;
    double liveFrameMicros = 0;
    std::size_t towers = 0;  // at the end
    std::int32_t tanks = 0;
    std::int32_t respawns = 0;
};

// Plays the raid through its controls, journaled.
Recorded record() {
    Engine engine(options());
    registerGame(engine);
    RaidJournal raid(engine);
    setUpStore();
    engine.setFrameSeconds(kFrameSeconds);
    if (!engine.scenes().loadNow("PlayerOut")) {
        std::fprintf(stderr, "cannot load PlayerOut\n");
        std::exit(1);
    }
    auto* stick = engine.findComponent<Joystick>();
    auto* fire = engine.findPath("/RaidHud/FireButton")->getComponent<PointerTrigger>();
    auto* sprint = engine.findPath("/RaidHud/SpeedButton")->getComponent<PointerTrigger>();
    auto* reload = engine.findPath("/RaidHud/ReloadButton")->getComponent<Button>();
    const auto started = std::chrono::steady_clock::now();
    int frame = 0;
    while (engine.unscaledTime() < kRaidSeconds) {
        if (frame == 1) {
            fire->pointerDown();
        }
        if (frame % 90 == 0) {
            const double angle = frame / 90 * 0.9;
            stick->setInput(
                {static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle))});
        }
        if (frame % 600 == 300) {
            sprint->pointerDown();
        } else if (frame % 600 == 420) {
            sprint->pointerUp();
        }
        if (auto* gun = engine.findComponent<RayCircleOut>(); gun && gun->intBullet == 0) {
            reload->click();
        }
        engine.runFrame();
        if (frame % 256 == 0) {
            engine.audio().takePlayed();
        }
        ++frame;
    }
    const double spent =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
            .count();
    return {raid.recorder().taken(), spent / frame, engine.findAllWithTag("tower").size(),
            DataBase::GetInstance().intNum, DataBase::GetInstance().intBlood};
}

const Recorded& headlessRaid() {
    static const Recorded recorded = record();
    return recorded;
}

struct Replayer {
    Engine engine{options()};
    std::unique_ptr<RaidJournal> raid;
    Replayer() {
        registerGame(engine);
        raid = std::make_unique<RaidJournal>(engine);
    }
    // One whole replay: from the journal's start to its end.
    bool play(const Journal& journal) {
        std::string error;
        if (!raid->play(journal, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        while (raid->player()->playing()) {
            engine.runFrame();
            if (engine.frameCount() % 256 == 0) {
                engine.audio().takePlayed();
            }
        }
        return raid->player()->finished();
    }
};

void BM_ReplayThreeMinuteRaid(benchmark::State& state) {
    const Recorded& recorded = headlessRaid();
    Replayer replayer;
    for (auto _ : state) {
        if (!replayer.play(recorded.journal)) {
            state.SkipWithError("the replay left the journal");
            break;
        }
    }
    state.counters["frames"] = static_cast<double>(recorded.journal.frames());
}
BENCHMARK(BM_ReplayThreeMinuteRaid)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(3);

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    if (!tarn::bench::initializeInterleaved(argc, argv)) {
        return 1;
    }
    const auto& recorded = tarn::headlessRaid();
    const std::size_t bytes = tarn::encodeJournal(recorded.journal).size();
    // The size of the same raid played in a window: its frame lengths as a vsync-paced display
    // measures them (jittering by a fraction of a millisecond), and as an unpaced one does.
    const auto windowedBytes = [](double jitterSeconds) {
        tarn::Journal windowed = tarn::headlessRaid().journal;
        std::mt19937 jitter(5);
        std::normal_distribution<double> display(1.0 / 60, jitterSeconds);
        double carried = 0;
        std::vector<tarn::JournalEntry> entries;
        for (const auto& e : windowed.entries) {
            if (e.type != tarn::JournalEntry::Type::Frames) {
                entries.push_back(e);
                continue;
            }
            for (std::uint32_t i = 0; i < e.count; ++i) {
                tarn::JournalEntry one = e;
                one.count = 1;
                one.seconds = tarn::playedFrameSeconds(display(jitter), carried);
                if (!entries.empty() && entries.back().type == tarn::JournalEntry::Type::Frames &&
                    entries.back().seconds == one.seconds) {
                    entries.back().count += 1;
                } else {
                    entries.push_back(one);
                }
            }
        }
        windowed.entries = std::move(entries);
        return tarn::encodeJournal(windowed).size();
    };
    const std::size_t pacedBytes = windowedBytes(0.0003);
    const std::size_t unpacedBytes = windowedBytes(0.0015);
    tarn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto it = reporter.micros.find("BM_ReplayThreeMinuteRaid");
    const double seconds = recorded.journal.seconds();
    std::printf(
        "journal of a %.0f s raid (%llu frames; at its end %zu towers, %d tanks in play, "
        "%d respawns so far): %zu bytes headless; with windowed frame lengths %zu bytes "
        "(vsync-paced, 0.3 ms jitter) and %zu bytes (unpaced, 1.5 ms jitter)\n",
        seconds, static_cast<unsigned long long>(recorded.journal.frames()), recorded.towers,
        recorded.tanks, recorded.respawns, bytes, pacedBytes, unpacedBytes);
    if (it != reporter.micros.end() && it->second > 0) {
        const double replayFrame = it->second / static_cast<double>(recorded.journal.frames());
        std::printf(
            "replay: %.0f ms for the whole raid, %.1f s of play per second of one core (%.0fx "
            "real time); a replayed frame %.1f us, a live one %.1f us (replay/live %.2f)\n",
            it->second / 1000, seconds / (it->second / 1e6), seconds / (it->second / 1e6),
            replayFrame, recorded.liveFrameMicros, replayFrame / recorded.liveFrameMicros);
    }
    return 0;
}

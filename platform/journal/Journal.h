#pragma once

// A journal: everything a journaled scene (a raid) took from outside, from its first frame until
// it ends, so that it plays again to exactly the same end. What the game does depends only on
// the scene data, the state at the start (the store's fields, the process-wide values, the
// clock), the seed of the random numbers and the inputs: each frame's duration, every control
// event and every HTTP reply, at the frame it landed on.
//
// On disk: "TARNJRNL", the format version (u32, little endian), the size of the body (u64),
// then the body compressed with zlib. The body is a compact binary form: varints, strings as
// a length and bytes, floats as their bits; runs of frames of one duration are one entry, and
// control targets are written once and referred to by number afterwards.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Http.h"
#include "platform/scene/Controls.h"
#include "platform/scene/Engine.h"

namespace tarn {

inline constexpr std::uint32_t kJournalFormat = 1;
// Bounds that a decoded journal must keep: about two days of frames at 60 per second, and a
// body far above any raid's.
inline constexpr std::uint64_t kJournalMostFrames = 10'000'000;
inline constexpr std::uint64_t kJournalMostBytes = 64u << 20;

using JournalValues = std::vector<std::pair<std::string, std::string>>;  // name, JSON value

struct JournalStart {
    // Scene files and game version of the build that recorded it (a hash and a version).
    std::string contentVersion;
    std::string scene;
    std::uint32_t seed = 0;
    EngineClock clock;
    JournalValues store;    // the player data store's fields
    JournalValues statics;  // the process-wide values, "Class.field"
    // The grant the raid was played under: the raiding and the raided player.
    std::string raider;
    std::string target;
};

struct JournalEntry {
    enum class Type : std::uint8_t { Frames = 1, Control, Reply };
    Type type = Type::Frames;
    // Frames: `count` frames of `seconds` each.
    std::uint32_t count = 0;
    double seconds = 0;
    // Control: the event, at the render step of the last frame (inFrame) or after that frame.
    ControlEvent control;
    bool inFrame = false;
    // Reply: delivered at the last frame's poll, for the request-th request (0 first) that the
    // scene made.
    std::uint32_t request = 0;
    HttpReply reply;
};

struct Journal {
    JournalStart start;
    std::vector<JournalEntry> entries;
    bool ended = false;  // the scene ended; otherwise the journal was taken while it ran
    // The state the recording reached after its last frame (when the scene ended, or when the
    // journal was taken): the game's state hash and the outcome fields, for a replay to match.
    std::string endHash;
    JournalValues outcome;

    std::uint64_t frames() const;
    double seconds() const;
};

// Frame durations of played frames are whole milliseconds (the window rounds them so, carrying
// the rest to the next frame): this is the value a journal gives back for `milliseconds`.
inline double journalMilliseconds(std::int64_t milliseconds) {
    return static_cast<double>(milliseconds) / 1000.0;
}

// A stall counts at most this long, so that one frame never runs a burst of physics steps.
inline constexpr double kLongestFrame = 1.0 / 3;

// The duration a played frame is given from its measured length: at most kLongestFrame, in
// whole milliseconds, the rest carried to the next frame so that game time keeps to the clock.
double playedFrameSeconds(double measured, double& carried);

std::string encodeJournal(const Journal& journal);
// A clear error, never a crash, for anything that is not a whole journal of this format.
std::optional<Journal> decodeJournal(std::string_view bytes, std::string& error);

bool saveJournal(const Journal& journal, const std::filesystem::path& file, std::string& error);
std::optional<Journal> loadJournal(const std::filesystem::path& file, std::string& error);

}  // namespace tarn

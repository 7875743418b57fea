/*
 * Builds a journal from engine and HTTP callbacks while a journaled scene runs. sceneActivating
 * closes the journal in progress and may open a new one; after that, frames, controls and replies
 * are appended in the order they happen. That order is the only record of when an event fell: it
 * belongs to the last frame of the run before it.
 */
#include "platform/journal/JournalRecorder.h"

#include <limits>

namespace tarn {

JournalRecorder::JournalRecorder(Engine& engine, JournalGame game)
    : engine_(engine), game_(std::move(game)) {
    engine_.addObserver(*this);
    engine_.http().setObserver(this);
}

JournalRecorder::~JournalRecorder() {
    engine_.removeObserver(*this);
    engine_.http().setObserver(nullptr);
}

// Pausing in mid-scene cuts the journal off without an end state. Unpausing does not resume it;
// recording begins again with the next journaled scene.
void JournalRecorder::setPaused(bool paused) {
    paused_ = paused;
    if (paused) {
        stop();
    }
}

void JournalRecorder::stop() {
    recording_ = false;
    requests_.clear();
}

void JournalRecorder::sceneActivating(Engine& engine, const std::string& scene) {
    if (recording_) {
        // The journaled scene ends here, at the switch of its last frame; its end state is
        // taken once that frame is over.
        journal_.ended = true;
        ending_ = engine.inFrame();
        stop();
        // Switched from outside between frames, the state after the last frame is gone
        // already: such a journal carries no end state.
    }
    if (paused_ || !game_.journaled || !game_.journaled(scene)) {
        return;
    }
    journal_ = Journal{};
    JournalStart& start = journal_.start;
    start.contentVersion = game_.contentVersion ? game_.contentVersion() : std::string();
    start.scene = scene;
    // A seed of the scene's own, from the random numbers so far: a run started with a fixed
    // seed journals the same raids each time.
    start.seed = static_cast<std::uint32_t>(
        engine.random().range(0, std::numeric_limits<std::int32_t>::max()));
    // Seeded at once with the number just drawn, so that the recorded scene starts from the same
    // point in the sequence as a replay.
    engine.random().seed(start.seed);
    start.clock = engine.clock();
    if (game_.capture) {
        game_.capture(start);
    }
    recording_ = true;
    started_ = true;
    frameOpen_ = false;
    ending_ = false;
}

void JournalRecorder::frameStarting(Engine& engine) {
    if (!recording_) {
        return;
    }
    const double seconds = engine.clock().frameSeconds;
    auto& entries = journal_.entries;
    // Frames of 0.016, 0.016 and 0.017 seconds become a run of 2 and a run of 1. The comparison is
    // exact because a replay must give back the very same duration, and the limit keeps count from
    // wrapping to 0.
    if (frameOpen_ && !entries.empty() && entries.back().type == JournalEntry::Type::Frames &&
        entries.back().seconds == seconds &&
        entries.back().count < std::numeric_limits<std::uint32_t>::max()) {
        entries.back().count += 1;
        return;
    }
    JournalEntry run;
    run.type = JournalEntry::Type::Frames;
    run.count = 1;
    run.seconds = seconds;
    entries.push_back(std::move(run));
    frameOpen_ = true;
}

void JournalRecorder::frameEnded(Engine&) {
    if (ending_) {
        ending_ = false;
        takeEnd(journal_);
        if (game_.ended) {
            game_.ended(journal_);
        }
    }
}

// Writes to the journal passed in, so that taken() can put a provisional end on its copy while
// recording goes on.
void JournalRecorder::takeEnd(Journal& journal) const {
    journal.endHash = game_.stateHash ? game_.stateHash() : std::string();
    journal.outcome = game_.outcome ? game_.outcome() : JournalValues{};
}

Journal JournalRecorder::taken() const {
    Journal copy = journal_;
    if (recording_) {
        takeEnd(copy);
    }
    return copy;
}

void JournalRecorder::control(Engine& engine, const ControlEvent& event) {
    if (!recording_) {
        return;
    }
    JournalEntry entry;
    entry.type = JournalEntry::Type::Control;
    entry.control = event;
    entry.inFrame = engine.inFrame();
    journal_.entries.push_back(std::move(entry));
    // Closes the run: the next frame gets an entry of its own even at the same duration, which
    // pins this event to its frame.
    frameOpen_ = false;
}

void JournalRecorder::posted(const std::shared_ptr<HttpRequest>& request) {
    if (recording_) {
        // Held weakly, so recording does not prolong a request's life. Expired slots stay, since
        // removing one would renumber the rest.
        requests_.push_back(request);
    }
}

void JournalRecorder::delivering(const HttpRequest& request) {
    if (!recording_) {
        return;
    }
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        // An expired slot gives null and cannot match a newer request at the same address. A
        // request posted before recording began matches nothing, and its reply is left out.
        if (requests_[i].lock().get() == &request) {
            JournalEntry entry;
            entry.type = JournalEntry::Type::Reply;
            entry.request = static_cast<std::uint32_t>(i);
            entry.reply = request.reply();
            journal_.entries.push_back(std::move(entry));
            frameOpen_ = false;
            return;
        }
    }
}

}  // namespace tarn

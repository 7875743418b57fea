#pragma once

// Plays a journal back on an engine: sets the start state back, loads the journal's scene, and
// then, frame by frame as the engine runs, gives each frame its recorded duration, hands in the
// recorded HTTP replies at the frames they landed on (nothing is sent: the client is offline
// while a replay plays) and feeds the recorded control events to the same entry points, at the
// same step of the frame. Live controls are locked out meanwhile. When the journal is used up
// the player stops and the engine runs on as usual, still offline.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/journal/JournalRecorder.h"

namespace tarn {

class JournalPlayer final : public FrameObserver, public HttpObserver {
  public:
    JournalPlayer(Engine& engine, JournalGame game, Journal journal);
    ~JournalPlayer() override;
    JournalPlayer(const JournalPlayer&) = delete;
    JournalPlayer& operator=(const JournalPlayer&) = delete;

    // Refuses a journal of another build; otherwise sets the start back and loads the scene.
    // Can be called again to play from the start once more.
    bool start(std::string& error);

    const Journal& journal() const { return journal_; }
    bool playing() const { return playing_; }
    // Frames played since the start, and in the whole journal.
    std::uint64_t framesPlayed() const { return played_; }
    std::uint64_t frames() const { return frames_; }
    bool finished() const { return started_ && !playing_ && error_.empty(); }
    // Why the replay stopped before the journal's end: the game went another way.
    const std::string& error() const { return error_; }
    // Once finished: the state hash reached, to hold against the journal's endHash.
    const std::string& reachedHash() const { return reachedHash_; }

    void frameStarting(Engine& engine) override;
    void controlStep(Engine& engine) override;
    void frameEnded(Engine& engine) override;
    void posted(const std::shared_ptr<HttpRequest>& request) override;

  private:
    // Feeds the control entries at the cursor whose phase is `inFrame`.
    void feedControls(bool inFrame);
    bool apply(const ControlEvent& event);
    bool applyUnlocked(const ControlEvent& event);
    void fail(std::string why);
    void stop();

    Engine& engine_;
    JournalGame game_;
    Journal journal_;
    std::uint64_t frames_ = 0;
    std::size_t cursor_ = 0;     // the next entry
    std::uint32_t runLeft_ = 0;  // frames left in the run before the cursor
    std::uint64_t played_ = 0;
    std::vector<std::shared_ptr<HttpRequest>> requests_;
    bool playing_ = false;
    bool started_ = false;
    bool observing_ = false;
    HttpObserver* previousHttp_ = nullptr;
    std::string error_;
    std::string reachedHash_;
};

}  // namespace tarn

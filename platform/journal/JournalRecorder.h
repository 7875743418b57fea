#pragma once

// Records a journal of each journaled scene: from the moment it is activated (the start state
// is taken then, and the scene's seed chosen) through every frame until another scene replaces
// it. The journal of the last such scene stays readable until the next one starts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/journal/Journal.h"

namespace tarn {

struct JournalGame {
    // Whether a scene of that name is journaled.
    std::function<bool(const std::string& scene)> journaled;
    // Fills the start state that the game reads (store, process-wide values, grant).
    std::function<void(JournalStart& start)> capture;
    // Sets it back, before the scene is built again; false with the reason.
    std::function<bool(const JournalStart& start, std::string& error)> restore;
    // The scene files and game version of this build.
    std::function<std::string()> contentVersion;
    // The state reached, as a hash, and the fields that tell the outcome.
    std::function<std::string()> stateHash;
    std::function<JournalValues()> outcome;
    // A journaled scene has ended, its journal complete (optional).
    std::function<void(const Journal& journal)> ended;
    // Runs a front-end command that changes the game (a driver edit); false with the reason.
    std::function<bool(const std::string& line, std::string& error)> script;
};

class JournalRecorder final : public FrameObserver, public HttpObserver {
  public:
    JournalRecorder(Engine& engine, JournalGame game);
    ~JournalRecorder() override;
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;

    // Paused, nothing new is recorded (a replay is playing on this engine).
    void setPaused(bool paused);
    bool recording() const { return recording_; }
    bool hasJournal() const { return started_; }
    // The journal being recorded, or the last one.
    const Journal& journal() const { return journal_; }
    // The journal as it stands, with the state reached now as its end when it is still being
    // recorded.
    Journal taken() const;

    void frameStarting(Engine& engine) override;
    void frameEnded(Engine& engine) override;
    void sceneActivating(Engine& engine, const std::string& scene) override;
    void control(Engine& engine, const ControlEvent& event) override;
    void posted(const std::shared_ptr<HttpRequest>& request) override;
    void delivering(const HttpRequest& request) override;

  private:
    void stop();
    void takeEnd(Journal& journal) const;

    Engine& engine_;
    JournalGame game_;
    Journal journal_;
    std::vector<std::weak_ptr<HttpRequest>> requests_;
    bool recording_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool frameOpen_ = false;  // the last entry is the run of the current frame
    bool ending_ = false;     // the scene ended in this frame
};

}  // namespace tarn

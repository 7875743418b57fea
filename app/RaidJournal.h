#pragma once

// Raid journals and replays of the game: every raid scene ("PlayerOut", "PlayerTourist") is
// journaled from its start until it ends, in windowed play and driven runs alike; a journal plays
// back to the same end, offline. The driver's commands `journal`, `journal save FILE`,
// `replay FILE` and `statehash` are here (docs/driver.md).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/journal/JournalPlayer.h"
#include "platform/journal/JournalRecorder.h"

namespace tarn {

class Driver;

// The scene files (every file under assets/scenes, by name and content) and the game version,
// as the journal header carries them: "tarn <version> scenes <hash>".
std::string contentVersion(Engine& engine);

// A hash of the game state: every live object's name, tag, active flag and transform, the bound
// fields of its components, the player data store's fields (the password aside: journals never
// carry it) and the process-wide values. As 16 hexadecimal digits.
std::string stateHash(Engine& engine);

class RaidJournal {
  public:
    // Journals every raid from now on. With a driver, the driver's edits of the game during a
    // raid (set, static, field, place, ad) are journaled and played back too.
    explicit RaidJournal(Engine& engine, Driver* driver = nullptr);
    ~RaidJournal();

    void setDriver(Driver* driver) { driver_ = driver; }
    // Each raid's journal is written there when the raid ends (as raid-DATE-TIME.journal);
    // empty: kept in memory only.
    void setSaveDirectory(std::filesystem::path directory) {
        saveDirectory_ = std::move(directory);
    }
    // The user's default: $XDG_STATE_HOME/tarn/journals (~/.local/state/tarn/journals).
    static std::filesystem::path defaultSaveDirectory();
    Engine& engine() { return engine_; }
    JournalRecorder& recorder() { return *recorder_; }
    // The replay playing or played last; null before any.
    JournalPlayer* player() { return player_.get(); }

    // Starts playing a journal on this engine (loading its scene); false with the reason.
    bool play(Journal journal, std::string& error);
    bool play(const std::filesystem::path& file, std::string& error);
    // Plays the current replay from its start again.
    bool restart(std::string& error);
    // Plays it again from its start, without drawing and as fast as it runs, up to `frame`.
    bool seek(std::uint64_t frame, std::string& error);

  private:
    JournalGame game();

    Engine& engine_;
    Driver* driver_;
    std::filesystem::path saveDirectory_;
    std::unique_ptr<JournalRecorder> recorder_;
    std::unique_ptr<JournalPlayer> player_;
};

// `journal`, `journal save FILE`, `replay FILE` (and `replay` for where it stands), `statehash`.
void addJournalCommands(Driver& driver, RaidJournal& journal);

}  // namespace tarn

#pragma once

// The preference store: string, integer and float values by key, kept in one JSON file that
// every change rewrites atomically.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarn {

class Log;

// The player's preferences: a key-value store kept in one JSON file. Every change is written
// at once and atomically (a temporary file in the same folder, flushed to disk, then renamed over
// the old one), so a crash leaves either the old or the new file, never half of one.
// A missing file reads as empty; an unreadable or corrupt one too, reported to the log, and a
// corrupt one is moved aside to "<file>.corrupt" rather than overwritten.
class Preferences {
  public:
    // $XDG_CONFIG_HOME/tarn, else ~/.config/tarn.
    static std::filesystem::path defaultDirectory();
    // defaultDirectory() / "prefs.json".
    static std::filesystem::path defaultFile();

    explicit Preferences(std::filesystem::path file, Log* log = nullptr);

    const std::filesystem::path& file() const { return file_; }

    bool hasKey(std::string_view key) const;
    // The stored value, or fallback when the key is absent or holds another type.
    std::string getString(std::string_view key, std::string_view fallback = {}) const;
    int getInt(std::string_view key, int fallback = 0) const;
    float getFloat(std::string_view key, float fallback = 0.0f) const;

    // Each returns false when the change could not be written to disk (logged); the value stays
    // set in memory for this run.
    bool setString(std::string_view key, std::string_view value);
    bool setInt(std::string_view key, int value);
    bool setFloat(std::string_view key, float value);
    bool deleteKey(std::string_view key);
    bool deleteAll();

    // Why the file could not be read at start, or why the last write failed; empty when fine.
    const std::string& lastError() const { return lastError_; }

  private:
    void load();
    bool save();
    void report(const std::string& message);

    std::filesystem::path file_;
    Log* log_;
    nlohmann::json values_ = nlohmann::json::object();
    std::string lastError_;
};

}  // namespace tarn

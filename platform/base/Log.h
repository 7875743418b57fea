#pragma once

// The engine's log: levelled lines kept in a bounded ring for the driver and optionally echoed
// to stderr. Safe to write from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

enum class LogLevel { Debug, Info, Warning, Error };

// The engine's log. Every line is kept in a bounded ring (oldest dropped first) for the
// driver's `log` command, and optionally echoed to stderr. Lines read "warning: text".
class Log {
  public:
    static constexpr std::size_t kDefaultCapacity = 1000;

    explicit Log(std::size_t capacity = kDefaultCapacity);

    void write(LogLevel level, std::string_view text);
    void debug(std::string_view text) { write(LogLevel::Debug, text); }
    void info(std::string_view text) { write(LogLevel::Info, text); }
    void warning(std::string_view text) { write(LogLevel::Warning, text); }
    void error(std::string_view text) { write(LogLevel::Error, text); }

    // Lines written since the last call, oldest first. When the ring overflowed in between, the
    // first line says how many were dropped.
    std::vector<std::string> takeLines();

    void setEchoToStderr(bool echo);
    void setMinimumLevel(LogLevel level);
    LogLevel minimumLevel() const;

    static std::string_view levelName(LogLevel level);

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::size_t capacity_;
    std::uint64_t dropped_ = 0;
    bool echo_ = false;
    LogLevel minimum_ = LogLevel::Info;
};

}  // namespace tarn

/*
 * Formats levelled messages into text lines and holds them in memory until a reader drains them. A
 * write passes the level filter, is prefixed with its level name, goes to stderr if echo is on,
 * and then joins a queue that drops its oldest line when full. Draining empties the queue and
 * turns the count of dropped lines into one notice at the front. Writers, the drain and the
 * switches share one mutex.
 */
#include "platform/base/Log.h"

#include <cstdio>

namespace tarn {

// A capacity of 0 becomes 1, because write() pops the front whenever the size equals the capacity,
// and an empty deque has no front to pop.
Log::Log(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

std::string_view Log::levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void Log::write(LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (level < minimum_) {
        return;
    }
    std::string line;
    const std::string_view name = levelName(level);
    line.reserve(name.size() + 2 + text.size());
    line.append(name).append(": ").append(text);
    if (echo_) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (lines_.size() == capacity_) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
}

std::vector<std::string> Log::takeLines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(lines_.size() + 1);
    if (dropped_ > 0) {
        out.push_back("warning: log: " + std::to_string(dropped_) + " earlier lines dropped");
        dropped_ = 0;
    }
    for (std::string& line : lines_) {
        out.push_back(std::move(line));
    }
    lines_.clear();
    return out;
}

void Log::setEchoToStderr(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

void Log::setMinimumLevel(LogLevel level) {
    std::lock_guard lock(mutex_);
    minimum_ = level;
}

LogLevel Log::minimumLevel() const {
    std::lock_guard lock(mutex_);
    return minimum_;
}

}  // namespace tarn

/*
 * Writes log events to standard error as single lines of key=value pairs and drops those below a
 * process-wide level. logEvent() tests the level, stamps the line with UTC time to the
 * millisecond, quotes the values through appendValue() and writes the finished line under one
 * mutex, so lines from several threads do not mix. The level is atomic and can change while other
 * threads log.
 */
#include "Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tarn::server {
namespace {

std::atomic<LogLevel> gLevel{LogLevel::Info};
std::mutex gWrite;

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

// Writes the value bare if it can be read back that way, otherwise in quotes; an empty one becomes
// a pair of quotes. A newline turns into \n and other control characters into ?, so an event stays
// on one line. For example, a "b" is written as "a \"b\"".
void appendValue(std::string& line, std::string_view value) {
    bool plain = !value.empty();
    for (char c : value) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 text, would compare as negative where
        // char is signed and count as control characters.
        if (c == ' ' || c == '"' || c == '=' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            plain = false;
            break;
        }
    }
    if (plain) {
        line += value;
        return;
    }
    line += '"';
    for (char c : value) {
        if (c == '"' || c == '\\') {
            line += '\\';
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            line += '?';
        } else {
            line += c;
        }
    }
    line += '"';
}

}  // namespace

// Accepts exactly the lower-case names that levelName() writes; on false, `level` keeps its former
// value.
bool parseLogLevel(std::string_view text, LogLevel& level) {
    for (LogLevel candidate : {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error}) {
        if (text == levelName(candidate)) {
            level = candidate;
            return true;
        }
    }
    return false;
}

void setLogLevel(LogLevel level) {
    gLevel = level;
}
bool logEnabled(LogLevel level) {
    return level >= gLevel.load();
}

void logEvent(LogLevel level, std::string_view event, std::initializer_list<LogField> fields) {
    if (!logEnabled(level))
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    std::string line = "ts=";
    line += stamp;
    line += " level=";
    line += levelName(level);
    line += " event=";
    appendValue(line, event);
    for (const auto& [key, value] : fields) {
        line += ' ';
        line += key;
        line += '=';
        appendValue(line, value);
    }
    line += '\n';
    std::lock_guard lock(gWrite);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tarn::server

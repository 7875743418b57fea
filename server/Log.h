#pragma once
// Structured log: one line per event on standard error, key=value pairs, values quoted when
// needed. Passwords are never handed to it.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tarn::server {

enum class LogLevel { Debug, Info, Warn, Error };

bool parseLogLevel(std::string_view text, LogLevel& level);
void setLogLevel(LogLevel level);
bool logEnabled(LogLevel level);

using LogField = std::pair<std::string_view, std::string>;
void logEvent(LogLevel level, std::string_view event, std::initializer_list<LogField> fields = {});

}  // namespace tarn::server

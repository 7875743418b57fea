#pragma once

// JSON text read without exceptions, for files that come from outside (settings, scenes): any
// refusal says what is wrong and where, including a number too large for a double (1e999),
// which the library reports as a range error rather than a syntax error.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarn {

// The parsed document, or nothing with error set, for example
//   "number overflow parsing '1e999' at line 2, column 30 (/headlessFrameSeconds)".
// The JSON path names the value being read when the fault was found; syntax errors carry the
// library's own line and column.
std::optional<nlohmann::json> parseJsonText(std::string_view text, std::string& error);

}  // namespace tarn

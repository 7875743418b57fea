/*
 * Builds the client's settings from built-in defaults overlaid with a JSON file. load() reads and
 * parses the file, then apply() matches each key against two tables, one for strings and one for
 * durations, and writes the value through a member pointer. The first bad value rejects the whole
 * file, while unknown keys only produce warnings. A caller therefore gets either a complete
 * Settings or an error naming the file.
 */
#include "platform/base/Settings.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/base/JsonText.h"
#include "platform/base/Preferences.h"

namespace tarn {

namespace fs = std::filesystem;
using nlohmann::json;

// The macros are fixed when the program is built. Fields not assigned here keep the initial values
// from the Settings type.
Settings Settings::defaults() {
    Settings settings;
    settings.serverBase = TARN_DEFAULT_SERVER_BASE;
    settings.clientKey = TARN_DEFAULT_CLIENT_KEY;
    settings.guestPassword = TARN_DEFAULT_GUEST_PASSWORD;
    settings.rewardedSlotId = TARN_DEFAULT_REWARDED_SLOT;
    settings.fullScreenSlotId = TARN_DEFAULT_FULLSCREEN_SLOT;
    return settings;
}

namespace {

// Pairs a JSON key with the member it fills. A new string setting needs only a row in the table
// below, as apply() has no code for single keys.
struct StringKey {
    const char* name;
    std::string Settings::*field;
};

constexpr StringKey kStringKeys[] = {
    {"serverBase", &Settings::serverBase},
    {"clientKey", &Settings::clientKey},
    {"guestPassword", &Settings::guestPassword},
    {"rewardedSlotId", &Settings::rewardedSlotId},
    {"fullScreenSlotId", &Settings::fullScreenSlotId},
    {"language", &Settings::language},
    {"extraCaFile", &Settings::extraCaFile},
};

struct SecondsKey {
    const char* name;
    double Settings::*field;
    double most;  // the longest accepted; 0 for no bound
};

// exchangeSeconds stops at 86400, which is 24 hours; headlessFrameSeconds has no upper bound.
constexpr SecondsKey kSecondsKeys[] = {
    {"headlessFrameSeconds", &Settings::headlessFrameSeconds, 0.0},
    {"exchangeSeconds", &Settings::exchangeSeconds, 86400.0},
};

bool startsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

// Fills settings from the object; false with error set on the first bad value.
bool apply(const json& object, Settings& settings, std::string& error,
           std::vector<std::string>* warnings) {
    // The library keeps object keys sorted by default, so with several bad values the one reported
    // is first by key, not by place in the file. Fields set before a failure stay changed, which
    // is harmless because load() discards the object.
    for (const auto& [key, value] : object.items()) {
        const StringKey* stringKey = nullptr;
        for (const StringKey& candidate : kStringKeys) {
            if (key == candidate.name) {
                stringKey = &candidate;
            }
        }
        if (stringKey != nullptr) {
            if (!value.is_string()) {
                error = "\"" + key + "\" must be a string, not " + value.type_name();
                return false;
            }
            settings.*(stringKey->field) = value.get<std::string>();
            continue;
        }
        const SecondsKey* secondsKey = nullptr;
        for (const SecondsKey& candidate : kSecondsKeys) {
            if (key == candidate.name) {
                secondsKey = &candidate;
            }
        }
        if (secondsKey != nullptr) {
            if (!value.is_number()) {
                error = "\"" + key + "\" must be a number, not " + value.type_name();
                return false;
            }
            const double seconds = value.get<double>();
            // Zero and negative durations are refused along with values that are not finite, so
            // 0.001 passes and 0 does not.
            if (!std::isfinite(seconds) || seconds <= 0) {
                error = "\"" + key + "\" must be more than 0 seconds";
                return false;
            }
            // The bound itself is allowed: 86400 passes for exchangeSeconds, while 86401 is
            // refused with "must be at most 86400 seconds".
            if (secondsKey->most > 0 && seconds > secondsKey->most) {
                error = "\"" + key + "\" must be at most " +
                        std::to_string(static_cast<long>(secondsKey->most)) + " seconds";
                return false;
            }
            settings.*(secondsKey->field) = seconds;
        } else if (warnings != nullptr) {
            warnings->push_back("unknown setting \"" + key + "\" ignored");
        }
    }
    // Tested after the loop, so the built-in address is checked as well when the file does not set
    // one. The match is case-sensitive.
    if (!startsWith(settings.serverBase, "http://") &&
        !startsWith(settings.serverBase, "https://")) {
        error = "\"serverBase\" must start with http:// or https://, not \"" + settings.serverBase +
                "\"";
        return false;
    }
    return true;
}

}  // namespace

std::optional<Settings> Settings::load(const fs::path& file, std::string& error,
                                       std::vector<std::string>* warnings) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "settings " + file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    const std::optional<json> document = parseJsonText(text.str(), problem);
    if (!document) {
        error = "settings " + file.string() + ": not valid JSON: " + problem;
        return std::nullopt;
    }
    const json& parsed = *document;
    if (!parsed.is_object()) {
        error = "settings " + file.string() + ": must be a JSON object";
        return std::nullopt;
    }
    Settings settings = defaults();
    // Warnings are gathered apart from the caller's list and handed over only after success, so a
    // rejected file yields its error alone. Each then gains the file's name as a prefix.
    std::vector<std::string> found;
    if (!apply(parsed, settings, problem, &found)) {
        error = "settings " + file.string() + ": " + problem;
        return std::nullopt;
    }
    if (warnings != nullptr) {
        for (const std::string& warning : found) {
            warnings->push_back("settings " + file.string() + ": " + warning);
        }
    }
    return settings;
}

std::optional<Settings> Settings::loadIfPresent(const fs::path& file, std::string& error,
                                                std::vector<std::string>* warnings) {
    std::error_code ec;
    // Defaults apply only when the file is known to be absent. If the check itself fails, for
    // example for lack of permission on the folder, load() is tried so that the problem surfaces
    // as an error instead of passing for a missing file.
    if (!fs::exists(file, ec) && !ec) {
        return defaults();
    }
    return load(file, error, warnings);
}

fs::path defaultSettingsPath() {
    // Shares the preferences' folder, so XDG_CONFIG_HOME moves both files together.
    return Preferences::defaultDirectory() / "settings.json";
}

}  // namespace tarn

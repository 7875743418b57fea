#pragma once

// The client's settings: compiled-in defaults, one optional JSON file over them, and the
// default place of that file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

// The settings, fixed at build time. Defaults are compiled in (CMake cache variables); one JSON
// settings file may override any of them, for example
//   {"serverBase": "https://tarn.example.org", "language": "French"}
// The command-line override of the server address is applied by the app on top.
struct Settings {
    std::string serverBase;        // scheme and host of the web service
    std::string clientKey;         // sent in most requests
    std::string guestPassword;     // guest password placeholder
    std::string rewardedSlotId;    // rewarded-video advert slot
    std::string fullScreenSlotId;  // full-screen-video advert slot
    std::string language;          // empty: the system language
    double headlessFrameSeconds = 1.0 / 60;
    std::string extraCaFile;  // extra CA bundle for HTTPS besides the system store; optional

    static Settings defaults();

    // Reads one settings file on top of the defaults. On failure returns nothing and sets error
    // to a message naming the file and the offending key. Keys that are not settings are not
    // an error; each is reported in warnings when given.
    static std::optional<Settings> load(const std::filesystem::path& file, std::string& error,
                                        std::vector<std::string>* warnings = nullptr);
    // As load(), but a file that does not exist gives the defaults.
    static std::optional<Settings> loadIfPresent(const std::filesystem::path& file,
                                                 std::string& error,
                                                 std::vector<std::string>* warnings = nullptr);
};

// $XDG_CONFIG_HOME/tarn/settings.json, else ~/.config/tarn/settings.json.
std::filesystem::path defaultSettingsPath();

}  // namespace tarn

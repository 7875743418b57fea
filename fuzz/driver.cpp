// The driver's command parser: each input line is one command to a game in the login scene.
// Commands that run frames for as long as they are told are left out, as is quitting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzEngine.h"
#include "app/Driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto engine = [] {
        auto made = tarn::fuzz::makeEngine(std::filesystem::path(TARN_SOURCE_DIR) / "assets");
        made->scenes().loadNow("Login");
        made->runFrame();
        return made;
    }();
    static auto driver = [] {
        auto made = std::make_unique<tarn::Driver>(*engine);
        tarn::configureDriver(*made);
        return made;
    }();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        std::string_view rest = line;
        const std::string_view word = tarn::nextWord(rest);
        if (word == "frames" || word == "seconds" || word == "idle" || word == "quit" ||
            word == "load") {
            continue;
        }
        const std::string reply = driver->handle(line);
        if (reply.empty() || reply.front() != '{') {
            __builtin_trap();  // every command answers one JSON object
        }
    }
    engine->log().takeLines();
    return 0;
}

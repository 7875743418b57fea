// tarn: the game client. `tarn --headless --drive` runs the headless engine and reads driver
// commands on standard input (docs/driver.md).

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/Driver.h"
#include "app/Game.h"
#include "platform/Engine.h"

namespace {

void usage() {
    std::puts(
        "usage: tarn --headless --drive [options]\n"
        "  --scene NAME         start in scene NAME instead of \"Login\"\n"
        "  --server URL         the game's web service (overrides the settings file)\n"
        "  --settings FILE      settings file (default $XDG_CONFIG_HOME/tarn/settings.json)\n"
        "  --assets DIR         assets folder (default: the installed or source assets)\n"
        "  --prefs FILE         preference file (default $XDG_CONFIG_HOME/tarn/prefs.json)\n"
        "  --frame-seconds S    fixed frame duration of headless runs (default 1/60)\n"
        "  --seed N             seed of the random numbers\n"
        "  --verbose            echo the log to standard error");
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false, drive = false, verbose = false;
    std::string scene = "Login", server, settingsFile, assets, prefs, frameSeconds, seed;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tarn: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            out = argv[++i];
        };
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--drive") {
            drive = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--scene") {
            value(scene);
        } else if (arg == "--server") {
            value(server);
        } else if (arg == "--settings") {
            value(settingsFile);
        } else if (arg == "--assets") {
            value(assets);
        } else if (arg == "--prefs") {
            value(prefs);
        } else if (arg == "--frame-seconds") {
            value(frameSeconds);
        } else if (arg == "--seed") {
            value(seed);
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "tarn: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    if (!headless || !drive) {
        std::fputs(
            "tarn: the desktop front-end is not part of this build yet; run "
            "`tarn --headless --drive`\n",
            stderr);
        return 2;
    }

    tarn::EngineOptions options;
    std::string error;
    std::vector<std::string> warnings;
    const auto settingsPath =
        settingsFile.empty() ? tarn::defaultSettingsPath() : std::filesystem::path(settingsFile);
    auto settings = settingsFile.empty()
                        ? tarn::Settings::loadIfPresent(settingsPath, error, &warnings)
                        : tarn::Settings::load(settingsPath, error, &warnings);
    if (!settings) {
        std::fprintf(stderr, "tarn: %s\n", error.c_str());
        return 2;
    }
    for (const auto& w : warnings) {
        std::fprintf(stderr, "tarn: %s\n", w.c_str());
    }
    options.settings = *settings;
    if (!server.empty()) {
        options.settings.serverBase = server;
    }
    try {
        if (!frameSeconds.empty()) {
            options.settings.headlessFrameSeconds = std::stod(frameSeconds);
        }
        if (!seed.empty()) {
            options.randomSeed = static_cast<std::uint32_t>(std::stoul(seed));
        }
    } catch (const std::exception&) {
        std::fputs("tarn: --frame-seconds and --seed need numbers\n", stderr);
        return 2;
    }
    if (!assets.empty()) {
        options.assetsDir = assets;
    }
    options.preferencesFile = prefs;
    options.headless = true;

    tarn::Engine engine(std::move(options));
    engine.log().setEchoToStderr(verbose);
    tarn::registerGame(engine);
    if (!engine.scenes().loadNow(scene)) {
        for (const auto& line : engine.log().takeLines()) {
            std::fprintf(stderr, "tarn: %s\n", line.c_str());
        }
        return 1;
    }
    // The first frame starts the scene's components, as on screen before the first touch.
    engine.runFrame();
    tarn::Driver driver(engine);
    tarn::configureDriver(driver);
    std::string line;
    while (!driver.quitRequested() && std::getline(std::cin, line)) {
        std::cout << driver.handle(line) << '\n' << std::flush;
    }
    return 0;
}

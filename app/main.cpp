// tarn: the game client. `tarn --windowed` opens the desktop window to play in (docs/desktop.md);
// `tarn --headless --drive` runs the headless engine and reads driver commands on standard input
// (docs/driver.md). `--windowed --drive` reads the same commands with a window to watch.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/Driver.h"
#include "app/Game.h"
#include "app/RaidJournal.h"
#include "core/SceneNames.h"
#include "platform/scene/Engine.h"
#ifdef TARN_HAS_DESKTOP
#include "app/Windowed.h"
#endif

namespace {

// Turns the command line into an engine, an optional window and a driver, then hands control to
// one of two loops. Options are first collected as plain text, then laid over the settings file,
// so the command line wins. The engine comes next, then the game's registration and the raid
// journal, and only then the window, the driver and the first scene, which all need it. An
// undriven window runs its own loop; otherwise main answers commands line by line. Exit code 2
// means bad options, settings or replay, 1 a window or scene that failed to open.
void usage() {
    std::puts(
        "usage: tarn [--windowed | --headless] [--drive] [options]\n"
        "  --windowed           open the window to play in (the default when a display is there)\n"
        "  --headless           no window, no sound: the driver reads commands on standard input\n"
        "  --drive              read driver commands on standard input (docs/driver.md)\n"
        "  --mute               no sound\n"
        "  --volume V           sound volume, 0 to 1 (default 1)\n"
        "  --fullscreen         start in full screen (F11 toggles)\n"
        "  --size WxH           window size (default 1280x720)\n"
        "  --language NAME      text language, e.g. ChineseSimplified or English (default: the "
        "system's)\n"
        "  --scene NAME         start in scene NAME instead of \"Login\"\n"
        "  --server URL         the game's web service (overrides the settings file)\n"
        "  --settings FILE      settings file (default $XDG_CONFIG_HOME/tarn/settings.json)\n"
        "  --assets DIR         assets folder (default: the installed or source assets)\n"
        "  --prefs FILE         preference file (default $XDG_CONFIG_HOME/tarn/prefs.json)\n"
        "  --frame-seconds S    fixed frame duration of headless runs (default 1/60)\n"
        "  --seed N             seed of the random numbers\n"
        "  --replay FILE        play a raid journal back (in the window: pause, speed, seek)\n"
        "  --journals DIR       where played raids' journals are written (default "
        "$XDG_STATE_HOME/tarn/journals; driven runs: none unless given)\n"
        "  --verbose            echo the log to standard error");
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    bool headless = false, windowed = false, drive = false, verbose = false, mute = false,
         fullscreen = false;
    std::string replay, journals;
    // An empty text means "not given" in the checks further down, so passing an empty value to an
    // option such as --server has the same effect as leaving it out. Only the scene starts with a
    // value.
    std::string scene = tarn::kSceneLogin, server, settingsFile, assets, prefs, frameSeconds, seed,
                volume, size, language;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Stores the argument after the option and moves i past it, so the loop does not read it
        // as an option of its own. The next argument is taken whatever it looks like: after
        // --scene, even --mute becomes the scene's name. A repeated option keeps its last value.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tarn: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            out = argv[++i];
        };
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--windowed") {
            windowed = true;
        } else if (arg == "--mute") {
            mute = true;
        } else if (arg == "--fullscreen") {
            fullscreen = true;
        } else if (arg == "--volume") {
            value(volume);
        } else if (arg == "--size") {
            value(size);
        } else if (arg == "--language") {
            value(language);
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
        } else if (arg == "--replay") {
            value(replay);
        } else if (arg == "--journals") {
            value(journals);
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "tarn: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    if (headless && windowed) {
        std::fputs("tarn: --headless and --windowed exclude each other\n", stderr);
        return 2;
    }
#ifdef TARN_HAS_DESKTOP
    // With neither mode given, a display decides. A variable that is set but empty counts as no
    // display, and either of the two is enough.
    if (!headless && !windowed) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        windowed = (display && *display) || (wayland && *wayland);
        if (!windowed) {
            std::fputs("tarn: no display; running the headless driver\n", stderr);
        }
    }
#else
    if (windowed) {
        std::fputs("tarn: this build has no desktop front-end (TARN_DESKTOP=OFF)\n", stderr);
        return 2;
    }
#endif
    if (!windowed) {
        // Headless there is nothing to do but drive.
        drive = true;
    }

    tarn::EngineOptions options;
    std::string error;
    std::vector<std::string> warnings;
    const auto settingsPath =
        settingsFile.empty() ? tarn::defaultSettingsPath() : std::filesystem::path(settingsFile);
    // A file named on the command line goes through load, the default path through loadIfPresent.
    // Both report failure as an empty result with the reason in error, which must be tested before
    // the result is dereferenced below.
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
    // Must come after the settings are copied into the options, or the file's value would replace
    // the one from the command line.
    if (!server.empty()) {
        options.settings.serverBase = server;
    }
    // std::stod and std::stoul throw when a text does not start with a number or is out of range;
    // both exceptions derive from std::exception, so one handler covers them.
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
    if (!language.empty()) {
        options.settings.language = language;
    }
    options.preferencesFile = prefs;
    // Taken from windowed and not from the --headless flag, because a run that found no display is
    // headless too.
    options.headless = !windowed;

    // Declared before the journal and the driver, which are both built on it: locals are destroyed
    // in reverse order, so the engine goes after them. The options are moved from here and must
    // not be read again.
    tarn::Engine engine(std::move(options));
    engine.log().setEchoToStderr(verbose);
    tarn::registerGame(engine);
    // Every raid is journaled, played in the window or driven alike.
    tarn::RaidJournal journal(engine);
    // A folder from the command line wins in any mode. Without one, only a window that is played
    // in gets the default folder; a driven run gets no save directory.
    if (!journals.empty()) {
        journal.setSaveDirectory(journals);
    } else if (windowed && !drive) {
        journal.setSaveDirectory(tarn::RaidJournal::defaultSaveDirectory());
    }
#ifdef TARN_HAS_DESKTOP
    // Stays null in a headless run, and the blocks below test it before using the window.
    tarn::desktop::Desktop* desktop = nullptr;
    if (windowed) {
        auto desktopOptions = tarn::gameDesktopOptions();
        desktopOptions.mute = mute;
        desktopOptions.window.fullscreen = fullscreen;
        // Driven frames run as fast as they draw; played ones are paced by the display.
        desktopOptions.window.vsync = !drive;
        desktopOptions.window.quitOnSignals = !drive;
        try {
            // Volume and size are parsed only on the way to a window, so a headless run accepts
            // these options without reading their values.
            if (!volume.empty()) {
                desktopOptions.volume = std::stof(volume);
            }
            if (!size.empty()) {
                // For "1280x720" x is 4: the text before it gives the width 1280 and the text from
                // position 5 the height 720.
                const auto x = size.find('x');
                desktopOptions.window.width = std::stoi(size.substr(0, x));
                desktopOptions.window.height = std::stoi(size.substr(x + 1));
            }
        } catch (const std::exception&) {
            std::fputs("tarn: --volume needs a number and --size WIDTHxHEIGHT\n", stderr);
            return 2;
        }
        desktop = tarn::openWindow(engine, desktopOptions, started);
        if (!desktop) {
            return 1;
        }
        if (verbose) {
            std::fprintf(stderr, "tarn: window open, sound %s\n", desktop->audioStatus().c_str());
        }
        // Marks which values were set on the command line, so that the menu can tell them from its
        // own. --mute counts as a volume choice even without --volume.
        tarn::MenuOverrides overrides;
        overrides.volume = !volume.empty() || mute;
        overrides.language = !language.empty();
        overrides.fullscreen = fullscreen;
        tarn::connectGameMenu(engine, *desktop, overrides);
    }
#else
    (void)mute;
    (void)fullscreen;
    (void)started;
    (void)drive;  // without a window every run drives
#endif
    tarn::Driver driver(engine);
    tarn::configureDriver(driver);
    journal.setDriver(&driver);
    tarn::addJournalCommands(driver, journal);
    if (!replay.empty()) {
        // A replay sends nothing, from the start: the first scene brings the process-wide
        // objects (the text table) that the raid found there, and must not log in.
        engine.http().setOffline(true);
    }
    // A scene that fails to load ends the run. The log is printed here even without --verbose,
    // since it holds the reason.
    if (!engine.scenes().loadNow(scene)) {
        for (const auto& line : engine.log().takeLines()) {
            std::fprintf(stderr, "tarn: %s\n", line.c_str());
        }
        return 1;
    }
    // The first frame starts the scene's components, as on screen before the first touch.
    engine.runFrame();
    // Playback starts only after the first scene is loaded and has run a frame, and with HTTP
    // already offline. A journal that cannot be played ends the run before any command is read.
    if (!replay.empty()) {
        std::string why;
        if (!journal.play(std::filesystem::path(replay), why)) {
            std::fprintf(stderr, "tarn: %s\n", why.c_str());
            return 2;
        }
    }
#ifdef TARN_HAS_DESKTOP
    if (desktop && verbose) {
        std::fprintf(stderr, "tarn: first frame drawn %.0f ms after start\n",
                     desktop->firstFrameMilliseconds());
    }
    // The window's own loop takes over and its result becomes the exit code. Standard input is not
    // read in this case.
    if (desktop && !drive) {
        return replay.empty() ? tarn::playWindowed(engine, *desktop)
                              : tarn::playReplay(engine, *desktop, journal);
    }
#endif
#ifdef TARN_HAS_DESKTOP
    // Only a driven window gets this far, as a played one has returned above, so the desktop
    // commands exist just where a driver can use them.
    if (desktop) {
        tarn::addDesktopCommands(driver, *desktop);
        if (!replay.empty()) {
            tarn::showReplayBar(*desktop, journal);
        }
    }
#endif
    std::string line;
    // The quit request is tested before reading, so a command that asks to quit ends the loop
    // without waiting for another line. The end of the input ends it as well.
    while (!driver.quitRequested() && std::getline(std::cin, line)) {
        // Flushed after each answer: a program at the other end of a pipe may wait for it before
        // sending its next command.
        std::cout << driver.handle(line) << '\n' << std::flush;
#ifdef TARN_HAS_DESKTOP
        // Reading blocks, so a window closed in the meantime is noticed only once the next command
        // has been answered.
        if (desktop && desktop->quitRequested()) {
            break;
        }
#endif
    }
    return 0;
}

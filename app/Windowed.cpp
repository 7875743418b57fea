/*
 * Runs the game in a desktop window, either as live play or as a journal's replay, and offers the
 * window to driver commands. The menu's settings are merged from the live state, the preferences
 * and the command line, then applied and handed to the menu. Leaving goes through one exit guard,
 * whose callback does the actual quit or log-out. Live play measures each frame and gives its
 * length to the engine for the next one, while replay lets real time build up and spends it on
 * recorded frames. Most callbacks here hold references to the engine, the desktop or the journal,
 * so these have to outlive them.
 */
#include "app/Windowed.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/Driver.h"
#include "app/ExitGuard.h"
#include "app/RaidJournal.h"
#include "app/ViewCommands.h"
#include "core/LanguageMange.h"
#include "core/SceneNames.h"
#include "platform/desktop/MixerAudio.h"
#include "platform/desktop/ReplayControls.h"
#include "platform/scene/Engine.h"
#include "platform/ui/WidgetLayout.h"

namespace tarn {
namespace {

// Integer division makes this 4166 microseconds, the least time a pass of either play loop takes
// before it sleeps.
constexpr std::chrono::microseconds kShortestFrame{1'000'000 / 240};

// Accepts a word only if the whole of it is a decimal int. "12x" stops before the end, an empty
// word has no digits and a number too large for int is out of range: each gives nullopt. Negative
// numbers do parse, so callers check the range themselves.
std::optional<int> parseCount(std::string_view text) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

desktop::DesktopOptions gameDesktopOptions() {
    desktop::DesktopOptions options;
    options.keys.fireOperation = "MouseDown";
    options.keys.speedOperation = "SpeedDown";
    options.keys.reloadOperation = "AddBullet";
    options.keys.closeWords = {"Close", "Cancel"};
    // Enter sends the login and the message panels.
    options.keys.submitOperations = {"TarnLogin", "SubmitInfo"};
    return options;
}

namespace {

// Names under which the settings lie in the preferences. Changing one makes values already stored
// under the old name unreachable, and kVolumeKey also tells connectGameMenu whether anything was
// kept at all.
constexpr const char* kVolumeKey = "menuVolume";
constexpr const char* kLanguageKey = "menuLanguage";
constexpr const char* kFullScreenKey = "menuFullScreen";
constexpr const char* kFireKey = "keyFire";
constexpr const char* kSprintKey = "keySprint";
constexpr const char* kReloadKey = "keyReload";

// Turns a stored key name back into a scancode. A name that is not stored, or that SDL does not
// know, gives the fallback, so a damaged entry cannot leave an action without its default key.
SDL_Scancode keptKey(const Preferences& preferences, const char* key, SDL_Scancode fallback) {
    const std::string name = preferences.getString(key);
    const SDL_Scancode code =
        name.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(name.c_str());
    return code != SDL_SCANCODE_UNKNOWN ? code : fallback;
}

// The SDL flag tested here contains the bit of plain full screen too, so the test for non-zero
// holds in both full-screen modes.
bool isFullscreen(desktop::Window& window) {
    return (SDL_GetWindowFlags(window.sdl()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

}  // namespace

// Begins with the defaults and replaces each field only by a usable stored value, so a partly
// filled or damaged store still gives complete settings. A stored volume of 1.7 comes back as 1.0.
desktop::MenuSettings keptMenuSettings(const Preferences& preferences,
                                       const desktop::MenuSettings& defaults) {
    desktop::MenuSettings settings = defaults;
    settings.volume = std::clamp(preferences.getFloat(kVolumeKey, defaults.volume), 0.0f, 1.0f);
    const std::string language = preferences.getString(kLanguageKey);
    // Only the two names that connectGameMenu also uses are accepted; another text, or none,
    // leaves the default language.
    if (language == "English" || language == "ChineseSimplified") {
        settings.language = language;
    }
    settings.fullscreen = preferences.getInt(kFullScreenKey, defaults.fullscreen ? 1 : 0) != 0;
    settings.fireKey = keptKey(preferences, kFireKey, defaults.fireKey);
    settings.sprintKey = keptKey(preferences, kSprintKey, defaults.sprintKey);
    settings.reloadKey = keptKey(preferences, kReloadKey, defaults.reloadKey);
    return settings;
}

// Writes every field that keptMenuSettings reads, in the same form: full screen as 0 or 1, keys by
// SDL's name for the scancode. A new setting has to be added to both functions.
void keepMenuSettings(Preferences& preferences, const desktop::MenuSettings& settings) {
    preferences.setFloat(kVolumeKey, settings.volume);
    preferences.setString(kLanguageKey, settings.language);
    preferences.setInt(kFullScreenKey, settings.fullscreen ? 1 : 0);
    preferences.setString(kFireKey, SDL_GetScancodeName(settings.fireKey));
    preferences.setString(kSprintKey, SDL_GetScancodeName(settings.sprintKey));
    preferences.setString(kReloadKey, SDL_GetScancodeName(settings.reloadKey));
}

// Works in a fixed order: read what is in force, lay the kept settings over it, put back what the
// command line fixed, apply the result, then show it in the menu and connect the hooks. Since the
// state in force is taken as the command line's choice, those options must have taken effect
// before this call.
void connectGameMenu(Engine& engine, desktop::Desktop& desktop, const MenuOverrides& overrides) {
    desktop::MenuSettings current;
    current.language =
        engine.systemLanguage().starts_with("Chinese") ? "ChineseSimplified" : "English";
    current.fullscreen = isFullscreen(desktop.window());
    if (desktop.audio() != nullptr) {
        current.volume = desktop.audio()->volume();
    }
    // The volume key stands for the whole set, because keepMenuSettings writes all the settings
    // together.
    const bool anyKept = engine.preferences().hasKey(kVolumeKey);
    desktop::MenuSettings settings =
        anyKept ? keptMenuSettings(engine.preferences(), current) : current;
    // What the command line says wins for this run.
    if (overrides.volume) {
        // `current` was read from the running audio, so this puts back the volume in force in
        // place of the kept one. The two cases below do the same for the language and the window
        // mode.
        settings.volume = current.volume;
    }
    if (overrides.language) {
        settings.language = current.language;
    }
    if (overrides.fullscreen) {
        settings.fullscreen = current.fullscreen;
    }
    // Used at once and again from the menu's hook, which holds its own copy. It compares with the
    // live state on each call, so applying the same settings twice does not switch the window mode
    // back.
    auto apply = [&engine, &desktop](const desktop::MenuSettings& s) {
        if (desktop.audio() != nullptr) {
            desktop.audio()->setVolume(s.volume);
        }
        // The window offers only a toggle here, so it may be called only when the wanted mode
        // differs from the present one.
        if (s.fullscreen != isFullscreen(desktop.window())) {
            desktop.window().toggleFullscreen();
        }
        desktop.input().setKeys(s.fireKey, s.sprintKey, s.reloadKey);
        // Worked out afresh at each call: `current` holds the language found at connection time,
        // which may no longer be the one in use.
        const std::string language =
            engine.systemLanguage().starts_with("Chinese") ? "ChineseSimplified" : "English";
        if (s.language != language) {
            LanguageMange::UseLanguage(engine, s.language);
        }
    };
    apply(settings);
    desktop.menu().setSettings(settings);

    // Whether the log-out under way forgets the credentials (it may wait for a raid's leave).
    auto forget = std::make_shared<bool>(false);
    // Does the exit itself once the guard lets it through. The flag is shared with the logOut
    // hook, and both lambdas live on after this function returns, so it cannot be a plain local
    // variable.
    ExitGuard& guard = ExitGuard::attach(engine, [&engine, &desktop, forget](ExitGuard::Exit exit) {
        if (exit == ExitGuard::Exit::Quit) {
            desktop.input().quitNow();
        } else {
            ExitGuard::LogOut(engine, *forget);
        }
    });
    desktop::MenuHooks hooks;
    // A change made in the menu is applied and then stored. The first apply above does not store,
    // so starting with command line options does not by itself overwrite the kept settings.
    hooks.applySettings = [&engine, apply](const desktop::MenuSettings& s) {
        apply(s);
        keepMenuSettings(engine.preferences(), s);
    };
    hooks.canLogOut = [&engine] { return engine.scenes().activeName() != kSceneLogin; };
    // The flag has to be set before the request, because the guard's callback reads it and may run
    // as part of that request.
    hooks.logOut = [&guard, forget](bool forgetCredentials) {
        *forget = forgetCredentials;
        guard.request(ExitGuard::Exit::LogOut);
    };
    hooks.quit = [&guard] { guard.request(ExitGuard::Exit::Quit); };
    desktop.menu().setHooks(std::move(hooks));
    // The input layer gets the guard's answer to the request, so closing the window meets the same
    // check as Quit in the menu.
    desktop.input().setQuitGuard([&guard] { return guard.request(ExitGuard::Exit::Quit); });
}

// Attaches the desktop to the engine and passes on the given start time. On failure the reason is
// printed and null returned; the caller must test for it, since the play functions take the
// desktop by reference.
desktop::Desktop* openWindow(Engine& engine, const desktop::DesktopOptions& options,
                             std::chrono::steady_clock::time_point started) {
    std::string error;
    desktop::Desktop* desktop = desktop::Desktop::attach(engine, options, error);
    if (!desktop) {
        std::fprintf(stderr, "tarn: %s\n", error.c_str());
        return nullptr;
    }
    desktop->setStartTime(started);
    return desktop;
}

// Each pass runs a frame, waits if it was too short, and then gives the engine the time since the
// last pass, which the next frame uses. `carried` lives outside the loop because it belongs to the
// whole run and not to one frame.
int playWindowed(Engine& engine, desktop::Desktop& desktop) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double carried = 0;
    while (!desktop.quitRequested()) {
        if ((SDL_GetWindowFlags(desktop.window().sdl()) & SDL_WINDOW_MINIMIZED) != 0) {
            // Nothing is shown and vsync does not pace a hidden window.
            SDL_Delay(10);
        }
        engine.runFrame();
        auto now = Clock::now();
        // After a frame of 1 ms, 3166 microseconds remain, which the cast cuts to a sleep of 3 ms.
        // The clock is read again afterwards so that the sleep counts in the frame's length;
        // otherwise the game would run slow.
        if (now - last < kShortestFrame) {
            // No vsync paces this display: do not spin the processor at thousands of frames.
            SDL_Delay(static_cast<Uint32>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kShortestFrame - (now - last))
                    .count()));
            now = Clock::now();
        }
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        engine.setFrameSeconds(playedFrameSeconds(seconds, carried));
    }
    return 0;
}

namespace {

// Builds a fresh view from the player and the engine's clock, with the time shown counted from
// startTime. Pause and speed are not known here and keep their defaults, so a caller that uses
// them must carry them over.
desktop::ReplayView viewOf(const Engine& engine, const JournalPlayer& player, double startTime) {
    desktop::ReplayView view;
    view.frame = player.framesPlayed();
    view.frames = player.frames();
    view.seconds = engine.unscaledTime() - startTime;
    view.totalSeconds = player.journal().seconds();
    view.failed = !player.error().empty();
    return view;
}

// Plays from the journal's start, headless and at full speed, up to `frame`; then draws again.
void seek(RaidJournal& journal, std::uint64_t frame) {
    std::string error;
    // A failed seek is only printed; nothing is returned, so the play loop goes on with whatever
    // the journal then holds.
    if (!journal.seek(frame, error)) {
        std::fprintf(stderr, "tarn: %s\n", error.c_str());
    }
}

}  // namespace

// Only shows the state: no request is taken from the controls, so clicks on the bar do not steer a
// driven replay. The controls are held by the overlay through a shared pointer, as this function
// returns at once, and nothing is drawn while the journal has no player.
void showReplayBar(desktop::Desktop& desktop, RaidJournal& journal) {
    auto controls = std::make_shared<desktop::ReplayControls>();
    Engine& engine = journal.engine();
    const double startTime = engine.unscaledTime();
    desktop.setOverlay([controls, &journal, &engine, startTime] {
        if (const JournalPlayer* player = journal.player()) {
            controls->draw(viewOf(engine, *player, startTime));
        }
    });
}

// The loop adds real time, scaled by the chosen speed, to `owed`, runs recorded frames until it is
// spent, draws once and then handles one request from the controls. The journal must already have
// a player when this is called, as it is used without a null check.
int playReplay(Engine& engine, desktop::Desktop& desktop, RaidJournal& journal) {
    using Clock = std::chrono::steady_clock;
    desktop::ReplayControls controls;
    desktop::ReplayView view;
    JournalPlayer* player = journal.player();
    const double startTime = engine.unscaledTime();
    // The overlay refers to the local `controls` and `view`, so it must be taken off before this
    // function returns.
    desktop.setOverlay([&] { controls.draw(view); });
    auto last = Clock::now();
    double owed = 0;  // seconds of play due on screen and not yet played
    while (!desktop.quitRequested()) {
        // Fetched again on each pass and not held across a seek made at the end of the pass
        // before.
        player = journal.player();
        // viewOf starts from a new view, so the person's pause and speed are saved here and put
        // back below.
        const bool paused = view.paused;
        const float speed = view.speed;
        view = viewOf(engine, *player, startTime);
        view.paused = paused;
        view.speed = speed;
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        if (!view.paused && player->playing()) {
            // The elapsed time is limited first, so a long stall does not turn into a burst of
            // play, and the sum never exceeds one second. Within that limit, 0.016 s at speed 2
            // adds 0.032 s.
            owed = std::min(owed + std::min(elapsed, kLongestFrame) * view.speed, 1.0);
        }
        // The frames due, each with its recorded duration; only the last one is drawn.
        int ran = 0;
        engine.setRendering(false);
        // With 0.020 s owed and frames of 0.016 s, the first leaves 0.004 and the second -0.012;
        // the shortfall stays in `owed` and delays the next frame, so the average speed is right.
        // The bound of 64 keeps the window responding when frames are very short or play is fast,
        // and what is left waits for the next pass.
        while (player->playing() && owed > 0 && ran < 64) {
            const double before = engine.unscaledTime();
            engine.runFrame();
            owed -= engine.unscaledTime() - before;
            ++ran;
        }
        // Must be switched on again before the render call below, which draws the state after the
        // last frame that ran.
        engine.setRendering(true);
        // Drawn whether or not a frame ran: paused or slow play still shows and takes clicks.
        desktop.render();
        if (const auto request = controls.take()) {
            switch (request->kind) {
                case desktop::ReplayRequest::Kind::TogglePause:
                    if (!player->playing()) {
                        // Played to its end: play it again.
                        seek(journal, 0);
                        // Time owed at the old position must not be spent at the new one; each
                        // seek in this loop clears it.
                        owed = 0;
                        view.paused = false;
                    } else {
                        view.paused = !view.paused;
                    }
                    break;
                case desktop::ReplayRequest::Kind::Restart:
                    seek(journal, 0);
                    owed = 0;
                    break;
                case desktop::ReplayRequest::Kind::Speed:
                    view.speed = request->speed;
                    break;
                case desktop::ReplayRequest::Kind::Seek:
                    // The fraction of the bar becomes a frame number, rounded down: 0.5 of 301
                    // frames is frame 150.
                    seek(journal, static_cast<std::uint64_t>(request->fraction *
                                                             static_cast<double>(view.frames)));
                    owed = 0;
                    break;
            }
        }
        // Counts the whole pass, with its frames, drawing and any seek. The sleep falls before the
        // next clock reading, so it is included in the next elapsed time and play does not lose
        // it.
        const auto spent = Clock::now() - now;
        if (spent < kShortestFrame) {
            // No vsync paces this display: do not spin the processor.
            SDL_Delay(static_cast<Uint32>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kShortestFrame - spent)
                    .count()));
        }
    }
    desktop.setOverlay(nullptr);
    return 0;
}

// The commands keep references to the driver and the desktop and run whenever the driver calls
// them, so both must still exist then.
void addDesktopCommands(Driver& driver, desktop::Desktop& desktop) {
    using json = nlohmann::json;
    // `widgets` also tells where each widget lies in the window and whether the window's input
    // reaches it (a modal panel above it takes the input).
    addViewCommands(driver, [&desktop](const PlacedWidget& placed, json& entry) {
        desktop::WidgetPainter& painter = desktop.painter();
        // Widget y grows upwards, so min.x with max.y is the upper left corner and max.x with
        // min.y the lower right. Their difference gives the size in window points.
        const Vec2 a = painter.toWindow({placed.rect.min.x, placed.rect.max.y});
        const Vec2 b = painter.toWindow({placed.rect.max.x, placed.rect.min.y});
        entry["window"] = json::array({a.x, a.y, b.x - a.x, b.y - a.y});
        // Only controls get the "input" key. It is true when the painter's list of controls holds
        // this very widget, compared by pointer.
        if (isControl(placed.kind)) {
            const auto& controls = painter.controls();
            entry["input"] = std::any_of(
                controls.begin(), controls.end(),
                [&placed](const desktop::Control& c) { return c.widget == placed.widget; });
        }
    });
    driver.addCommand("screenshot",
                      [&desktop](std::string_view args, json& reply) -> std::optional<std::string> {
                          const auto file = parseText(args);
                          if (!file || file->empty()) {
                              return "usage: screenshot FILE";
                          }
                          std::string error;
                          if (!desktop.screenshot(*file, error)) {
                              return error;
                          }
                          reply["file"] = *file;
                          reply["width"] = desktop.window().drawableWidth();
                          reply["height"] = desktop.window().drawableHeight();
                          return std::nullopt;
                      });
    // Runs the frames itself and times each one, so the game moves on by that many frames: 120
    // unless a count is given.
    driver.addCommand(
        "framestats",
        [&desktop, &driver](std::string_view args, json& reply) -> std::optional<std::string> {
            std::string_view rest = args;
            const std::string_view word = nextWord(rest);
            int frames = 120;
            if (!word.empty()) {
                const auto n = parseCount(word);
                if (!n || *n < 1 || *n > 100000) {
                    return "usage: framestats [N] (1 to 100000)";
                }
                frames = *n;
            }
            std::vector<double> times;
            times.reserve(static_cast<std::size_t>(frames));
            double drawing = 0;
            for (int i = 0; i < frames; ++i) {
                const auto start = std::chrono::steady_clock::now();
                driver.engine().runFrame();
                times.push_back(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
                // Added up inside the loop because the draw time has to be read after each frame.
                // The draw calls and instances in the reply are read once at the end and not
                // averaged.
                drawing += desktop.stats().drawMilliseconds;
            }
            double sum = 0;
            for (const double t : times) {
                sum += t;
            }
            // The median, the 95th percentile and the maximum below are picked by position and
            // need the sorted order.
            std::sort(times.begin(), times.end());
            const double mean = sum / frames;
            reply["frames"] = frames;
            reply["meanMs"] = mean;
            // For 120 frames this is index 60, the upper of the two middle values, and the
            // percentile below takes index 120 * 95 / 100 = 114. With a single frame both are
            // index 0.
            reply["medianMs"] = times[times.size() / 2];
            reply["p95Ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
            reply["maxMs"] = times.back();
            reply["fps"] = mean > 0 ? 1000.0 / mean : 0.0;
            reply["drawMs"] = drawing / frames;
            reply["renderer"] = desktop.rendererName();
            reply["drawCalls"] = desktop.stats().drawCalls;
            reply["sceneDrawCalls"] = desktop.stats().sceneDrawCalls;
            reply["instances"] = desktop.stats().instances;
            reply["width"] = desktop.window().drawableWidth();
            reply["height"] = desktop.window().drawableHeight();
            reply["startupMs"] = desktop.firstFrameMilliseconds();
            return std::nullopt;
        });
    driver.addCommand(
        "menu",
        [&desktop](std::string_view args, json& reply) -> std::optional<std::string> {
            std::string_view rest = args;
            const std::string_view word = nextWord(rest);
            desktop::EscMenu& menu = desktop.menu();
            // Without a word none of the branches acts and the command only reports the page now
            // showing.
            if (word == "open") {
                menu.open();
            } else if (word == "settings") {
                menu.open();
                menu.showSettings();
            } else if (word == "close") {
                menu.close();
            } else if (!word.empty()) {
                return "usage: menu [open|settings|close]";
            }
            // Indexed by the numeric value of the menu's page, so the names must stay in the order
            // of that enumeration, and a page added there needs a name here.
            static constexpr const char* kPages[] = {"closed", "main", "settings"};
            reply["page"] = kPages[static_cast<int>(menu.page())];
            return std::nullopt;
        },
        "menu [open|settings|close]: opens the Esc menu or one of its pages, or closes it");
    driver.addCommand("window",
                      [&desktop](std::string_view args, json& reply) -> std::optional<std::string> {
                          std::string_view rest = args;
                          const auto w = parseCount(nextWord(rest));
                          const auto h = parseCount(nextWord(rest));
                          // A missing word parses as nullopt, so `window 1280` ends here as well.
                          // Sizes above 8192 are refused too.
                          if (!w || !h || *w < 320 || *h < 180 || *w > 8192 || *h > 8192) {
                              return "usage: window WIDTH HEIGHT (320 x 180 or more)";
                          }
                          desktop.window().setSize(*w, *h);
                          // Read back from the window and not copied from the arguments, so the
                          // reply tells the size the window reports.
                          reply["width"] = desktop.window().width();
                          reply["height"] = desktop.window().height();
                          return std::nullopt;
                      });
}

}  // namespace tarn

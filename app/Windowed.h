#pragma once

// The windowed run of tarn: the desktop front-end on the engine, either played by a person
// (frames paced by the display, their measured length given to the engine) or driven by driver
// commands on standard input (fixed frame length, as headless, with a window to watch and
// screenshots to take).

#include <chrono>

#include "platform/desktop/Desktop.h"

namespace tarn {

class Engine;
class Driver;
class Preferences;

// The desktop options of the game: the hold-to-act and reload keys act on the controls bound to
// the fire, speed and reload operations.
desktop::DesktopOptions gameDesktopOptions();

// Opens the window on the engine, before its first scene loads. Null, with the reason on
// standard error, when there is no display.
desktop::Desktop* openWindow(Engine& engine, const desktop::DesktopOptions& options,
                             std::chrono::steady_clock::time_point started);

// What the command line fixed for this run; the menu's kept settings fill the rest.
struct MenuOverrides {
    bool volume = false, language = false, fullscreen = false;
};

// The Esc menu on the game: settings kept in the preferences (and applied now: the kept ones at
// once, unless the command line set them), Log out to the login screen and Quit, both through
// the exit guard (a raid under way asks for the leave confirmation first); the window's close
// and the desktop's quit take the same path.
void connectGameMenu(Engine& engine, desktop::Desktop& desktop, const MenuOverrides& overrides);

// The kept menu settings of these preferences (defaults where none are kept or a value is bad).
desktop::MenuSettings keptMenuSettings(const Preferences& preferences,
                                       const desktop::MenuSettings& defaults);
void keepMenuSettings(Preferences& preferences, const desktop::MenuSettings& settings);

// Runs frames until the window is closed (or the player leaves); returns the exit status.
int playWindowed(Engine& engine, desktop::Desktop& desktop);

class RaidJournal;

// Plays the replay started on `journal` in the window until it is closed: the replay controls
// (pause, restart, speed, seek) over the game, the game's own controls locked.
int playReplay(Engine& engine, desktop::Desktop& desktop, RaidJournal& journal);

// A driven replay in the window (`--windowed --drive --replay`): the replay's bar is drawn over
// the game, showing where it stands, so that screenshots show it as played.
void showReplayBar(desktop::Desktop& desktop, RaidJournal& journal);

// `screenshot FILE`, `framestats [N]`, `window W H` (docs/desktop.md).
void addDesktopCommands(Driver& driver, desktop::Desktop& desktop);

}  // namespace tarn

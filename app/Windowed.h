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

// The desktop options of the game: the hold-to-act and reload keys act on the controls bound to
// the fire, speed and reload operations.
desktop::DesktopOptions gameDesktopOptions();

// Opens the window on the engine, before its first scene loads. Null, with the reason on
// standard error, when there is no display.
desktop::Desktop* openWindow(Engine& engine, const desktop::DesktopOptions& options,
                             std::chrono::steady_clock::time_point started);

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

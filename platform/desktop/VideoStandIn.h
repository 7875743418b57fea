#pragma once

// VideoStandIn: what the window shows while the local advert network plays a video, in place of
// a provider's player: the kind and the slot, a countdown to the video's end, and Skip and Close
// where the video's kind allows them. Its buttons raise the same events as the driver's `ad`
// command (skip, close), so the game hears the same notifications either way. Headless runs have
// no stand-in: the network plays on by itself, as before.

#include <string>

#include "platform/adverts/Adverts.h"

namespace tarn {
class Engine;
}

namespace tarn::desktop {

class VideoStandIn {
  public:
    explicit VideoStandIn(Engine& engine) : engine_(engine) {}

    // The playing video as the stand-in shows it (nothing playing: `playing` false).
    AdPlayback playback() const;
    // The player's buttons; false when the video's kind does not allow it now.
    bool skip();
    bool close();

    // Draws over the game area (window points) when a video plays, in the current ImGui frame.
    void paint(float x, float y, float width, float height, float scale,
               const std::string& language);
    // Every character it draws, for the font atlas.
    static std::string allWords();

  private:
    AdNetwork* network() const;
    Engine& engine_;
};

}  // namespace tarn::desktop

#pragma once

// The controls of a replay in the window, drawn over the game in a bar of their own: a
// "REPLAY" mark, pause and resume, restart, the speeds x0.5 to x4, and a progress bar that seeks
// where it is clicked. They only report what was asked; the viewer acts on it.

#include <cstdint>
#include <optional>

namespace tarn::desktop {

struct ReplayView {
    std::uint64_t frame = 0;   // frames played
    std::uint64_t frames = 0;  // in the journal
    double seconds = 0;        // of play, played
    double totalSeconds = 0;
    bool paused = false;
    float speed = 1;
    bool failed = false;  // the replay left the journal's course
};

struct ReplayRequest {
    enum class Kind { TogglePause, Restart, Speed, Seek };
    Kind kind = Kind::TogglePause;
    float speed = 1;      // Speed
    double fraction = 0;  // Seek: where on the bar, 0 to 1
};

class ReplayControls {
  public:
    static constexpr float kSpeeds[] = {0.5f, 1.0f, 2.0f, 4.0f};

    // Draws the bar; call inside the widget frame (Desktop::setOverlay).
    void draw(const ReplayView& view);
    // What was asked since the last call, if anything.
    std::optional<ReplayRequest> take();

  private:
    std::optional<ReplayRequest> request_;
};

}  // namespace tarn::desktop

#pragma once

// Desktop: the windowed front-end as one engine system. Each frame, at the engine's render step,
// it draws the 3D view and the widgets, swaps, and takes the window's events, which reach the
// game's controls before the next frame's hooks. Created before the first scene loads, so that
// it sees every mesh, camera and light the scenes create. It also puts the SDL_mixer backend
// under the engine's audio, unless muted.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/EscMenu.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/Renderer.h"
#include "platform/desktop/Screenshot.h"
#include "platform/desktop/VideoStandIn.h"
#include "platform/desktop/WidgetPainter.h"
#include "platform/desktop/Window.h"
#include "platform/scene/System.h"

namespace tarn {
class Engine;
}

namespace tarn::desktop {

class MixerAudio;

struct DesktopOptions {
    WindowOptions window;
    bool mute = false;
    float volume = 1.0f;
    KeyBindings keys;
};

struct FrameStats {
    double drawMilliseconds = 0;  // 3D view, widgets and swap of the last frame
    int drawCalls = 0;            // 3D and widgets
    int sceneDrawCalls = 0;
    int instances = 0;
};

class Desktop final : public System {
  public:
    // Opens the window (and the sound device) and adds the desktop to the engine; returns null
    // with the reason when there is no display. The engine owns it.
    static Desktop* attach(Engine& engine, const DesktopOptions& options, std::string& error);
    ~Desktop() override;

    void componentAdded(Component& component) override { renderer_->componentAdded(component); }
    void componentRemoved(Component& component) override { renderer_->componentRemoved(component); }
    void render() override;

    // Draws the current state again and writes it as PNG, without running a frame.
    bool screenshot(const std::filesystem::path& file, std::string& error);
    // The current frame as drawn now (tests).
    Image capture();

    bool quitRequested() const { return input_->quitRequested(); }
    const FrameStats& stats() const { return stats_; }
    // Milliseconds from `since` to the end of the first swap.
    double firstFrameMilliseconds() const { return firstFrameMs_; }
    void setStartTime(std::chrono::steady_clock::time_point since) { started_ = since; }
    std::string audioStatus() const { return audioStatus_; }
    // The OpenGL implementation drawing ("llvmpipe ..." for Mesa's software renderer).
    std::string rendererName() const;
    MixerAudio* audio() const { return audio_; }

    // Drawn over the widgets each frame, in the same widget frame (a replay's controls).
    void setOverlay(std::function<void()> overlay) { overlay_ = std::move(overlay); }

    Window& window() { return *window_; }
    WidgetPainter& painter() { return *painter_; }
    InputRouter& input() { return *input_; }
    EscMenu& menu() { return menu_; }
    VideoStandIn& video() { return *video_; }

  private:
    Desktop(Engine& engine, std::unique_ptr<Window> window, const DesktopOptions& options);
    void draw();

    Engine& engine_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<WidgetPainter> painter_;
    std::unique_ptr<InputRouter> input_;
    EscMenu menu_;
    std::unique_ptr<VideoStandIn> video_;
    MixerAudio* audio_ = nullptr;  // owned by the engine's audio
    std::string audioStatus_;
    FrameStats stats_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    double firstFrameMs_ = -1;
    std::function<void()> overlay_;
};

}  // namespace tarn::desktop

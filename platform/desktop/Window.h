#pragma once

// Window: the SDL2 window with its OpenGL 3.3 core context (functions through libepoxy). The scene
// is drawn in the largest 16:9 area of the window (bars fill the rest), so that the 1280 x 720
// canvases keep their anchors whatever shape the window is resized to.

#include <memory>
#include <string>

struct SDL_Window;

namespace tarn::desktop {

// An area of the window; x, y from the upper left corner.
struct ViewRect {
    float x = 0, y = 0, width = 0, height = 0;
};

struct WindowOptions {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    // SIGINT and SIGTERM close the window as its close button does; off for driven runs, which
    // wait on standard input between frames and must end at once.
    bool quitOnSignals = true;
};

class Window {
  public:
    // Opens the window, or returns null with the reason (no display, no OpenGL 3.3).
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl() const { return window_; }
    void swap();
    void toggleFullscreen();
    void setSize(int width, int height);

    int width() const;  // in window points
    int height() const;
    // Drawable pixels per window point (above 1 on high-density screens).
    float pixelRatio() const;
    // The 16:9 game area, in window points.
    ViewRect gameArea() const;
    // The same area in drawable pixels, y from the lower edge, as OpenGL's viewport takes it.
    ViewRect gameAreaPixels() const;
    // Pixel size of the drawable.
    int drawableWidth() const;
    int drawableHeight() const;

  private:
    Window(SDL_Window* window, void* context) : window_(window), context_(context) {}
    SDL_Window* window_;
    void* context_;
    // Size and place before full screen, given back when it ends.
    int windowedWidth_ = 0, windowedHeight_ = 0, windowedX_ = 0, windowedY_ = 0;
};

// The largest 16:9 rectangle centred in width x height.
ViewRect letterbox(float width, float height);

}  // namespace tarn::desktop

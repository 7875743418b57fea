/*
 * Opens the SDL2 window with its OpenGL context, answers questions about its size and finds the
 * 16:9 area the game is drawn in. Window::open starts the SDL subsystems, then the window, then
 * the context, and a failure on the way undoes the steps already taken; the destructor takes the
 * three down in reverse. The size methods ask SDL on each call, so a resize shows at the next
 * query. gameArea and gameAreaPixels share letterbox, one feeding it window points and the other
 * drawable pixels.
 */
#include "platform/desktop/Window.h"

#include <cstdlib>

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/base/SecretStore.h"

namespace tarn::desktop {

// A shape wider than 16:9 gets bars left and right, any other gets them above and below: 1600 x
// 720 gives x 160 and width 1280, while 1280 x 800 gives y 40 and height 720. A zero or negative
// size returns an all-zero rectangle before the division is reached.
ViewRect letterbox(float width, float height) {
    constexpr float kAspect = 16.0f / 9.0f;
    if (width <= 0 || height <= 0) {
        return {};
    }
    if (width / height > kAspect) {
        const float w = height * kAspect;
        return {(width - w) * 0.5f, 0, w, height};
    }
    const float h = width / kAspect;
    return {0, (height - h) * 0.5f, width, h};
}

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string& error) {
    // SDL reads this hint while it starts, so it has to be set before SDL_InitSubSystem. It is
    // worded in the negative: "0" keeps SDL's signal handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, options.quitOnSignals ? "0" : "1");
    if (!hasSessionBus()) {
        // SDL asks the session bus for input methods and the screen saver; without one, libdbus
        // would launch a bus daemon for it on X11 that outlives the game. Say there is none.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
        error = std::string("no display: ") + SDL_GetError();
        return nullptr;
    }
    // SDL applies these attributes when it creates the window and the context, so they must come
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window = SDL_CreateWindow("Tarn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height, flags);
    if (!window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, 320, 180);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        // No Window object owns these yet, so they are released by hand.
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, context);
    // Adaptive vsync where the driver has it, else plain vsync.
    if (options.vsync) {
        // A result other than 0 means that the driver refused the adaptive interval.
        if (SDL_GL_SetSwapInterval(-1) != 0) {
            SDL_GL_SetSwapInterval(1);
        }
    } else {
        SDL_GL_SetSwapInterval(0);
    }
    std::unique_ptr<Window> result(new Window(window, context));
    // A window opened in full screen leaves it for the size asked for, centred.
    result->windowedWidth_ = options.width;
    result->windowedHeight_ = options.height;
    result->windowedX_ = result->windowedY_ = SDL_WINDOWPOS_CENTERED;
    return result;
}

Window::~Window() {
    // The context goes before the window it was made for, and the video subsystem goes last.
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

void Window::swap() {
    SDL_GL_SwapWindow(window_);
}

void Window::toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!full) {
        // Read before the switch, because afterwards SDL reports the full-screen size and place.
        SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
        SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(window_, 0);
    // Without a window manager nothing gives the window its old size back: SDL goes on
    // reporting (and the game drawing at) the screen's size inside the smaller window.
    if (windowedWidth_ > 0 && windowedHeight_ > 0) {
        SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
        SDL_SetWindowPosition(window_, windowedX_, windowedY_);
    }
}

void Window::setSize(int width, int height) {
    SDL_SetWindowSize(window_, width, height);
}

int Window::width() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return h;
}

int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

float Window::pixelRatio() const {
    const int w = width();
    // 2560 pixels across 1280 points give 2. A width of zero gives 1 instead of a division by
    // zero.
    return w > 0 ? static_cast<float>(drawableWidth()) / static_cast<float>(w) : 1.0f;
}

ViewRect Window::gameArea() const {
    return letterbox(static_cast<float>(width()), static_cast<float>(height()));
}

ViewRect Window::gameAreaPixels() const {
    const float dw = static_cast<float>(drawableWidth());
    const float dh = static_cast<float>(drawableHeight());
    ViewRect area = letterbox(dw, dh);
    // Turns the distance from the top into one from the bottom: for 1280 x 800, 800 - 40 - 720 =
    // 40.
    area.y = dh - area.y - area.height;
    return area;
}

}  // namespace tarn::desktop

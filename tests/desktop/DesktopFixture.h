#pragma once

// A windowed engine for the desktop tests: the real game registered, the desktop front-end
// attached (muted unless a test opens the mixer itself), a scene loaded, frames driven
// explicitly. Pixels are judged by simple properties: how many pixels near a colour lie in a
// rectangle, never exact images.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "app/Windowed.h"
#include "platform/base/SecretStore.h"
#include "platform/desktop/Desktop.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "tests/support/MemorySecrets.h"

namespace tarn::testing {

// Records the handlers the fixture scene's controls are bound to (the game's operation names,
// so that the game's key bindings find them).
class Probe : public Component {
  public:
    int downs = 0, ups = 0, reloads = 0, closes = 0;
    void MouseDown() { ++downs; }
    void MouseUp() { ++ups; }
    void AddBullet() { ++reloads; }
    void RuleClose() {
        ++closes;
        if (Object* panel = engine().findPath("/RaidHud/RulePanel")) {
            panel->setActive(false);
        }
    }
};

// Mesa unloads its software driver when the last window closes, and the driver's own tables
// then read as leaks. The tests keep it loaded for the life of the process, so that the leak
// check sees them still reachable (the game itself is not run under the leak checker).
inline void keepMesaDriverLoaded() {
    static void* const driver = dlopen(TARN_MESA_SWRAST, RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

// Mesa keeps compiled shaders in a cache under the user's home and reads it from a thread of its
// own; the tests do not depend on what earlier runs left there, and that thread, still about at
// exit, has made the sanitizer build's leak check crash in its own tracer (every test passed).
inline void keepShadersOutOfTheUsersCache() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

// On a two-core machine the sanitizer build's leak check crashed in its own tracer at the exit of
// some window tests (every test passed), with the software rasterizer's worker threads still
// about. Built with the address sanitizer, the tests draw on the calling thread instead; the
// picture is the same.
inline void drawWithoutRasterizerThreadsUnderTheLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    setenv("LP_NUM_THREADS", "0", 0);
#endif
}

inline bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveDisplay()) {
            GTEST_SKIP() << "no display: the desktop tests run under xvfb-run (./test)";
        }
        keepMesaDriverLoaded();
        keepShadersOutOfTheUsersCache();
        drawWithoutRasterizerThreadsUnderTheLeakCheck();
        prefs_ = std::filesystem::temp_directory_path() /
                 ("tarn-desktop-test-" + std::to_string(::getpid()) + ".json");
    }
    void TearDown() override {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove(prefs_, ec);
    }

    // Opens the window on a new engine and loads `scene` from `assets`.
    void open(const std::string& scene, const std::filesystem::path& assets,
              const std::string& language = "English") {
        EngineOptions options;
        options.assetsDir = assets;
        options.headless = false;
        options.settings.language = language;
        options.preferencesFile = prefs_;
        // The desktop tests are not about the Secret Service, and its D-Bus worker thread, still
        // winding down at exit, can trip the sanitizer build's leak check.
        options.secrets = std::make_unique<MemorySecrets>();
        engine = std::make_unique<Engine>(std::move(options));
        registerGame(*engine);
        engine->registry()
            .add<Probe>("Probe")
            .operation("MouseDown", &Probe::MouseDown)
            .operation("MouseUp", &Probe::MouseUp)
            .operation("AddBullet", &Probe::AddBullet)
            .operation("RuleClose", &Probe::RuleClose);
        auto desktopOptions = gameDesktopOptions();
        desktopOptions.mute = true;
        desktopOptions.window.vsync = false;
        std::string error;
        desktop = desktop::Desktop::attach(*engine, desktopOptions, error);
        ASSERT_NE(desktop, nullptr) << error;
        ASSERT_TRUE(engine->scenes().loadNow(scene));
        engine->createObject("Probe").addComponent<Probe>();
        probe = engine->findComponent<Probe>();
        engine->runFrames(2);
    }

    template <class T>
    T* widget(const std::string& path) const {
        Object* object = engine->findPath(path);
        return object ? object->getComponent<T>() : nullptr;
    }

    // A canvas rectangle as image pixels (upper left origin), through the window's game area.
    struct PixelRect {
        int x0, y0, x1, y1;
    };
    PixelRect pixels(Rect canvas) const {
        const float ratio = desktop->window().pixelRatio();
        const Vec2 a = desktop->painter().toWindow({canvas.min.x, canvas.max.y});
        const Vec2 b = desktop->painter().toWindow({canvas.max.x, canvas.min.y});
        return {static_cast<int>(a.x * ratio), static_cast<int>(a.y * ratio),
                static_cast<int>(b.x * ratio), static_cast<int>(b.y * ratio)};
    }
    PixelRect pixelsOf(const Widget& w) const { return pixels(w.screenRect({1280, 720})); }

    // Pixels in `r` within `tolerance` of the colour in every channel.
    static int countNear(const desktop::Image& image, PixelRect r, desktop::Rgba8 colour,
                         int tolerance = 40) {
        int count = 0;
        for (int y = std::max(r.y0, 0); y < std::min(r.y1, image.height); ++y) {
            for (int x = std::max(r.x0, 0); x < std::min(r.x1, image.width); ++x) {
                const std::uint8_t* p = image.at(x, y);
                if (std::abs(p[0] - colour.r) <= tolerance &&
                    std::abs(p[1] - colour.g) <= tolerance &&
                    std::abs(p[2] - colour.b) <= tolerance) {
                    ++count;
                }
            }
        }
        return count;
    }
    static PixelRect whole(const desktop::Image& image) {
        return {0, 0, image.width, image.height};
    }

    // Input as the window system would send it; it reaches the game within two frames (the
    // events are taken at the end of one frame's drawing, the widgets act in the next).
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void key(SDL_Scancode code, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        push(e);
    }
    // Mouse at a canvas point.
    void mouseButton(Vec2 canvas, bool down) {
        const Vec2 w = desktop->painter().toWindow(canvas);
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<Sint32>(w.x);
        e.button.y = static_cast<Sint32>(w.y);
        push(e);
    }
    void mouseMove(Vec2 canvas) {
        const Vec2 w = desktop->painter().toWindow(canvas);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<Sint32>(w.x);
        e.motion.y = static_cast<Sint32>(w.y);
        push(e);
    }
    void settle() { engine->runFrames(2); }

    std::unique_ptr<Engine> engine;
    desktop::Desktop* desktop = nullptr;
    Probe* probe = nullptr;

  private:
    std::filesystem::path prefs_;
};

inline Vec2 centre(Rect r) {
    return (r.min + r.max) * 0.5f;
}

}  // namespace tarn::testing

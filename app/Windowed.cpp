#include "app/Windowed.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "app/Driver.h"
#include "app/ViewCommands.h"
#include "platform/scene/Engine.h"
#include "platform/ui/WidgetLayout.h"

namespace tarn {
namespace {

// A longer frame (a dragged window, a stall) counts as this long, so that one frame never
// runs a burst of physics steps.
constexpr double kLongestFrame = 1.0 / 3;
constexpr std::chrono::microseconds kShortestFrame{1'000'000 / 240};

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
    return options;
}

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

int playWindowed(Engine& engine, desktop::Desktop& desktop) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    while (!desktop.quitRequested()) {
        if ((SDL_GetWindowFlags(desktop.window().sdl()) & SDL_WINDOW_MINIMIZED) != 0) {
            // Nothing is shown and vsync does not pace a hidden window.
            SDL_Delay(10);
        }
        engine.runFrame();
        auto now = Clock::now();
        if (now - last < kShortestFrame) {
            // No vsync paces this display: do not spin the processor at thousands of frames.
            SDL_Delay(static_cast<Uint32>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kShortestFrame - (now - last))
                    .count()));
            now = Clock::now();
        }
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        engine.setFrameSeconds(std::clamp(seconds, 1e-4, kLongestFrame));
    }
    return 0;
}

void addDesktopCommands(Driver& driver, desktop::Desktop& desktop) {
    using json = nlohmann::json;
    // `widgets` also tells where each widget lies in the window and whether the window's input
    // reaches it (a modal panel above it takes the input).
    addViewCommands(driver, [&desktop](const PlacedWidget& placed, json& entry) {
        desktop::WidgetPainter& painter = desktop.painter();
        const Vec2 a = painter.toWindow({placed.rect.min.x, placed.rect.max.y});
        const Vec2 b = painter.toWindow({placed.rect.max.x, placed.rect.min.y});
        entry["window"] = json::array({a.x, a.y, b.x - a.x, b.y - a.y});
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
                drawing += desktop.stats().drawMilliseconds;
            }
            double sum = 0;
            for (const double t : times) {
                sum += t;
            }
            std::sort(times.begin(), times.end());
            const double mean = sum / frames;
            reply["frames"] = frames;
            reply["meanMs"] = mean;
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
    driver.addCommand("window",
                      [&desktop](std::string_view args, json& reply) -> std::optional<std::string> {
                          std::string_view rest = args;
                          const auto w = parseCount(nextWord(rest));
                          const auto h = parseCount(nextWord(rest));
                          if (!w || !h || *w < 320 || *h < 180 || *w > 8192 || *h > 8192) {
                              return "usage: window WIDTH HEIGHT (320 x 180 or more)";
                          }
                          desktop.window().setSize(*w, *h);
                          reply["width"] = desktop.window().width();
                          reply["height"] = desktop.window().height();
                          return std::nullopt;
                      });
}

}  // namespace tarn

/*
 * Joins the window, the 3D renderer, the widget painter, the input router and the sound output
 * into one engine system. attach() opens the window, builds the object and hands it to the engine.
 * From then on render() draws a frame, swaps it, records its figures and takes the input, while
 * capture() uses the same drawing to read the picture back.
 */
#include "platform/desktop/Desktop.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include "platform/desktop/MixerAudio.h"
#include "platform/scene/Engine.h"

namespace tarn::desktop {

Desktop* Desktop::attach(Engine& engine, const DesktopOptions& options, std::string& error) {
    auto window = Window::open(options.window, error);
    if (!window) {
        return nullptr;
    }
    // The constructor is private, so make_unique cannot call it. The raw pointer is taken before
    // the move; it is valid as long as the engine keeps the system.
    std::unique_ptr<Desktop> desktop(new Desktop(engine, std::move(window), options));
    Desktop* raw = desktop.get();
    engine.addSystem(std::move(desktop));
    return raw;
}

Desktop::Desktop(Engine& engine, std::unique_ptr<Window> window, const DesktopOptions& options)
    : engine_(engine), window_(std::move(window)) {
    renderer_ = std::make_unique<Renderer>();
    painter_ = std::make_unique<WidgetPainter>(engine_, window_->sdl());
    // The router gets references to the window, the painter and the menu, so the first two must
    // exist by now; menu_ is a plain member, built before this body runs.
    input_ = std::make_unique<InputRouter>(engine_, *window_, *painter_, menu_, options.keys);
    video_ = std::make_unique<VideoStandIn>(engine_);
    if (options.mute) {
        audioStatus_ = "muted";
    } else {
        std::string error;
        auto mixer =
            MixerAudio::open(engine_.resources().assetsDir() / "Audio", options.volume, error);
        if (mixer) {
            audio_ = mixer.get();
            // An open mixer may still come with a message; it then becomes the status while sound
            // stays on.
            audioStatus_ = error.empty() ? "on" : error;
            engine_.audio().setBackend(std::move(mixer));
        } else {
            audioStatus_ = error;
            engine_.log().warning("desktop: " + error + "; playing without sound");
        }
    }
}

Desktop::~Desktop() {
    // GL objects go while the context lives; the window goes last.
    input_.reset();
    video_.reset();
    painter_.reset();
    renderer_.reset();
}

// Leaves the swap to its callers, because capture() must read the pixels before it.
void Desktop::draw() {
    const ViewRect area = window_->gameArea();
    painter_->beginFrame(area, window_->width(), window_->height(), window_->pixelRatio(),
                         engine_.unscaledDeltaTime());
    renderer_->draw(window_->gameAreaPixels(), window_->drawableWidth(), window_->drawableHeight());
    painter_->paint();
    if (overlay_) {
        overlay_();
    }
    // Over the widgets: the playing video's stand-in, then the menu above everything.
    const float scale = area.width > 0 ? area.width / kCanvasWidth : 1;
    const float centreX = area.x + area.width * 0.5f;
    const float centreY = area.y + area.height * 0.5f;
    ImGui::PushFont(painter_->font());
    if (const AdPlayback playing = video_->playback(); playing.playing) {
        // The slot's reward name may hold characters no text resource has.
        painter_->addCharacters(playing.rewardName);
    }
    video_->paint(area.x, area.y, area.width, area.height, scale, menu_.settings().language);
    menu_.paint(centreX, centreY, scale);
    ImGui::PopFont();
    painter_->finishFrame();
}

void Desktop::render() {
    const auto start = std::chrono::steady_clock::now();
    draw();
    window_->swap();
    const auto end = std::chrono::steady_clock::now();
    // A negative value means that no frame has been timed yet, so this is set once.
    if (firstFrameMs_ < 0) {
        firstFrameMs_ = std::chrono::duration<double, std::milli>(end - started_).count();
    }
    stats_.drawMilliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    stats_.sceneDrawCalls = renderer_->stats().drawCalls;
    stats_.instances = renderer_->stats().instances;
    stats_.drawCalls = stats_.sceneDrawCalls + painter_->drawCalls();
    // Polling comes last, so that presses are matched with the painter's controls as this frame
    // left them.
    input_->poll();
}

std::string Desktop::rendererName() const {
    // glGetString gives null when it fails, for instance without a current context.
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "unknown";
}

Image Desktop::capture() {
    draw();
    // Read before the swap: afterwards the back buffer's contents are undefined.
    Image image = readFrame(window_->drawableWidth(), window_->drawableHeight());
    window_->swap();
    return image;
}

bool Desktop::screenshot(const std::filesystem::path& file, std::string& error) {
    return writePng(file, capture(), error);
}

}  // namespace tarn::desktop

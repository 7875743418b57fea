/*
 * Draws a bar along the lower edge of the display with Dear ImGui and turns clicks on it into
 * requests. Drawing only reads the view it is given. A click stores its request in request_,
 * replacing one not yet taken, and it stays there until take() hands it over and empties the slot.
 */
#include "platform/desktop/ReplayControls.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace tarn::desktop {
namespace {

constexpr float kBarHeight = 64;
const ImVec4 kMarkColour{0.95f, 0.25f, 0.2f, 1};

}  // namespace

void ReplayControls::draw(const ReplayView& view) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The layout is sized for a display 720 high and grows with it: at 1440 the scale is 2 and the
    // bar 128 high. Smaller displays keep scale 1, so the text does not shrink below its normal
    // size.
    const float scale = std::max(1.0f, display.y / 720);
    const float height = kBarHeight * scale;
    ImGui::SetNextWindowPos(ImVec2(0, display.y - height));
    ImGui::SetNextWindowSize(ImVec2(display.x, height));
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::Begin("##replay", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::SetWindowFontScale(scale);
    ImGui::TextColored(kMarkColour, "REPLAY");
    ImGui::SameLine();
    // At the end, Play plays it again from the start.
    if (ImGui::Button(view.paused || view.frame >= view.frames ? "Play" : "Pause")) {
        request_ = ReplayRequest{ReplayRequest::Kind::TogglePause};
    }
    ImGui::SameLine();
    if (ImGui::Button("Restart")) {
        request_ = ReplayRequest{ReplayRequest::Kind::Restart};
    }
    for (const float speed : kSpeeds) {
        ImGui::SameLine();
        char label[16];
        // Whole speeds print without decimals: 0.5 gives "x0.5" and 2 gives "x2".
        std::snprintf(label, sizeof label, speed < 1 ? "x%.1f" : "x%.0f", speed);
        // Exact comparison works because the speeds in kSpeeds are exact in binary. A view speed
        // that is not in the list highlights no button.
        const bool current = speed == view.speed;
        // The pushed colour must be popped after the button, or it would tint later ones; both
        // tests read the same constant, so they stay paired.
        if (current) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        }
        if (ImGui::Button(label)) {
            request_ = ReplayRequest{ReplayRequest::Kind::Speed, speed};
        }
        if (current) {
            ImGui::PopStyleColor();
        }
    }
    ImGui::SameLine();
    char time[64];
    // Seconds are cut, not rounded: 75.9 of 130 seconds shows as "1:15 / 2:10".
    std::snprintf(time, sizeof time, "%d:%02d / %d:%02d%s", static_cast<int>(view.seconds) / 60,
                  static_cast<int>(view.seconds) % 60, static_cast<int>(view.totalSeconds) / 60,
                  static_cast<int>(view.totalSeconds) % 60,
                  view.failed ? "  (left the journal)" : "");
    ImGui::TextUnformatted(time);

    // The progress bar: a click seeks there.
    const float fraction =
        view.frames == 0 ? 0 : static_cast<float>(view.frame) / static_cast<float>(view.frames);
    // The progress bar takes no clicks itself, so its position is kept and an invisible button of
    // the same size is laid over it.
    const ImVec2 barPos = ImGui::GetCursorScreenPos();
    const ImVec2 barSize(ImGui::GetContentRegionAvail().x, 10 * scale);
    ImGui::ProgressBar(fraction, barSize, "");
    ImGui::SetCursorScreenPos(barPos);
    if (ImGui::InvisibleButton("##seek", barSize)) {
        const float x = ImGui::GetIO().MousePos.x - barPos.x;
        // The 1 only fills the speed field, which precedes the fraction. A click 150 pixels into a
        // bar 600 wide asks for 0.25.
        request_ = ReplayRequest{ReplayRequest::Kind::Seek, 1,
                                 std::clamp(static_cast<double>(x / barSize.x), 0.0, 1.0)};
    }
    ImGui::End();
}

std::optional<ReplayRequest> ReplayControls::take() {
    // Copying an optional leaves the source filled, so the reset is what keeps one click from
    // being reported twice.
    auto taken = request_;
    request_.reset();
    return taken;
}

}  // namespace tarn::desktop

/*
 * Paints the state of the advert network's current video as an opaque ImGui window and passes its
 * two buttons back to that network. It keeps no playback state: playback(), skip() and close()
 * each look the network up through the engine again, and paint() works from one snapshot, so a
 * button pressed halfway does not change the rest of that frame. paint() must run inside an open
 * ImGui frame.
 */
#include "platform/desktop/VideoStandIn.h"

#include <imgui.h>

#include <cmath>
#include <string>

#include "platform/scene/Engine.h"

namespace tarn::desktop {
namespace {

// The values index kWords, so both must keep the same order; kCount gives the table its size.
enum Word { kRewarded, kFullScreen, kSlot, kEndsIn, kEnded, kSkip, kClose, kCloseEarly, kCount };

// English, then simplified Chinese.
constexpr const char* kWords[kCount][2] = {
    {"Rewarded video", "激励视频"},
    {"Full-screen video", "全屏视频"},
    {"Advert slot", "广告位"},
    {"Video ends in %d s", "视频 %d 秒后结束"},
    {"Video ended", "视频已结束"},
    {"Skip", "跳过"},
    {"Close", "关闭"},
    {"Close (no reward)", "关闭（无奖励）"},
};

}  // namespace

// Joins both languages, so that switching between them later needs no new glyphs. Repeated
// characters cost nothing, as the atlas marks each codepoint once.
std::string VideoStandIn::allWords() {
    std::string all;
    for (const auto& pair : kWords) {
        all += pair[0];
        all += pair[1];
    }
    return all;
}

// Null when the engine has no Adverts system; the callers below turn that into "nothing playing"
// or false.
AdNetwork* VideoStandIn::network() const {
    auto* adverts = engine_.system<Adverts>();
    return adverts != nullptr ? &adverts->network() : nullptr;
}

AdPlayback VideoStandIn::playback() const {
    AdNetwork* ads = network();
    return ads != nullptr ? ads->playback() : AdPlayback{};
}

// The flag is tested first, so a skip that is not allowed raises no event. An empty answer from
// raise() counts as success.
bool VideoStandIn::skip() {
    AdNetwork* ads = network();
    return ads != nullptr && ads->playback().canSkip && ads->raise("skip").empty();
}

bool VideoStandIn::close() {
    AdNetwork* ads = network();
    return ads != nullptr && ads->playback().canClose && ads->raise("close").empty();
}

void VideoStandIn::paint(float x, float y, float width, float height, float scale,
                         const std::string& language) {
    const AdPlayback state = playback();
    if (!state.playing) {
        return;
    }
    // Picks the column of kWords; a language whose name does not start with "Chinese" gets
    // English.
    const int lang = language.starts_with("Chinese") ? 1 : 0;
    auto word = [lang](int id) { return kWords[id][lang]; };
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.03f, 0.03f, 0.05f, 1.0f));
    ImGui::Begin(
        "##video", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The "picture": a slowly turning bar, so that a playing video is never mistaken for a hang.
    const float t = static_cast<float>(ImGui::GetTime());
    const ImVec2 centre(x + width * 0.5f, y + height * 0.45f);
    const float radius = 70 * scale;
    list->AddCircle(centre, radius, IM_COL32(90, 110, 160, 255), 64, 6 * scale);
    // The arc spans 1.2 radians and turns 3 radians a second, one round in about 2.1 seconds.
    list->PathArcTo(centre, radius, t * 3.0f, t * 3.0f + 1.2f, 24);
    list->PathStroke(IM_COL32(240, 200, 90, 255), 0, 10 * scale);
    ImGui::SetWindowFontScale(30 * scale / ImGui::GetFontSize());
    std::string title = word(state.rewarded ? kRewarded : kFullScreen);
    if (state.rewarded && !state.rewardName.empty()) {
        title += " · " + state.rewardName;
    }
    ImGui::SetCursorScreenPos(ImVec2(x + 40 * scale, y + 36 * scale));
    ImGui::TextUnformatted(title.c_str());
    ImGui::SetWindowFontScale(22 * scale / ImGui::GetFontSize());
    ImGui::SetCursorScreenPos(ImVec2(x + 40 * scale, y + 80 * scale));
    ImGui::Text("%s %s", word(kSlot), state.slotId.c_str());
    ImGui::SetWindowFontScale(28 * scale / ImGui::GetFontSize());
    char countdown[96];
    if (state.completed) {
        std::snprintf(countdown, sizeof countdown, "%s", word(kEnded));
    } else {
        // Rounding up keeps the count at 1 until the time is really over: 4.0 shows 4, 0.2 shows
        // 1.
        std::snprintf(countdown, sizeof countdown, word(kEndsIn),
                      static_cast<int>(std::ceil(state.secondsLeft)));
    }
    const ImVec2 textSize = ImGui::CalcTextSize(countdown);
    ImGui::SetCursorScreenPos(ImVec2(centre.x - textSize.x * 0.5f, centre.y + radius + 30 * scale));
    ImGui::TextUnformatted(countdown);
    const ImVec2 button(240 * scale, 56 * scale);
    // Buttons are placed from the right edge inwards. With x 0, width 1280 and scale 1, Close
    // starts at 1000 and Skip at 740; without Close, Skip moves to 1000.
    float right = x + width - 40 * scale;
    if (state.canClose) {
        right -= button.x;
        ImGui::SetCursorScreenPos(ImVec2(right, y + 30 * scale));
        // Closing a rewarded video before it completed gets the label that warns of the lost
        // reward.
        const bool early = state.rewarded && !state.completed;
        if (ImGui::Button(word(early ? kCloseEarly : kClose), button)) {
            close();
        }
        right -= 20 * scale;
    }
    if (state.canSkip) {
        right -= button.x;
        ImGui::SetCursorScreenPos(ImVec2(right, y + 30 * scale));
        if (ImGui::Button(word(kSkip), button)) {
            skip();
        }
    }
    ImGui::SetWindowFontScale(1);
    // End and PopStyleColor match the Begin and push above; the early return comes before both, so
    // the pairs stay balanced.
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace tarn::desktop

/*
 * Keeps the state of the Escape menu and draws it with ImGui. page_ says which page is shown and
 * capturing_ which key binding waits for a key; paint() draws the page, and its buttons call the
 * same public actions that other code can call. A change on the settings page goes through
 * changeSettings(), which stores it and passes it to the front-end's hook. Hooks may be left
 * unset; the action then changes only the menu's own state.
 */
#include "platform/desktop/EscMenu.h"

#include <imgui.h>

#include <algorithm>

namespace tarn::desktop {
namespace {

// These values index kWords, so both must keep the same order. A row left out would leave null
// pointers in the table, which allWords() would try to append.
enum Word {
    kTitle,
    kResume,
    kSettings,
    kLogOut,
    kForget,
    kQuit,
    kVolume,
    kLanguage,
    kFullScreen,
    kFire,
    kSprint,
    kReload,
    kPressKey,
    kBack,
    kWordCount
};

// English, then simplified Chinese.
constexpr const char* kWords[kWordCount][2] = {
    {"Menu", "菜单"},
    {"Resume", "继续游戏"},
    {"Settings", "设置"},
    {"Log out", "退出登录"},
    {"Forget my name and password", "忘记我的用户名和密码"},
    {"Quit", "退出游戏"},
    {"Volume", "音量"},
    {"Language", "语言"},
    {"Full screen", "全屏"},
    {"Fire", "开火"},
    {"Sprint", "冲刺"},
    {"Reload", "装弹"},
    {"Press a key...", "请按一个键……"},
    {"Back", "返回"},
};

// Same order as the columns of kWords. Each name is in its own language, so it is not translated.
constexpr const char* kLanguages[2] = {"English", "中文"};

}  // namespace

// Takes both languages whatever the setting is, because the language can change while the menu is
// open and the settings page shows both names at once.
std::string EscMenu::allWords() {
    std::string all;
    for (const auto& pair : kWords) {
        all += pair[0];
        all += pair[1];
    }
    for (const char* name : kLanguages) {
        all += name;
    }
    return all;
}

const char* EscMenu::word(int id) const {
    // Any language setting that starts with "Chinese" takes the second column. id is not checked,
    // so it must be a Word below kWordCount.
    return kWords[id][chinese() ? 1 : 0];
}

void EscMenu::close() {
    page_ = Page::Closed;
    // A capture left pending would take the first key pressed when the menu is next open.
    capturing_ = kNoKey;
}

// Undoes one step at a time: a waiting key binding first, then the settings page, then the menu
// itself.
void EscMenu::back() {
    if (capturing_ != kNoKey) {
        capturing_ = kNoKey;
    } else if (page_ == Page::Settings) {
        page_ = Page::Main;
    } else {
        close();
    }
}

// The reference points into the settings passed in, so keyPressed() can write through it to its
// own copy. None falls to the fire key together with Fire.
SDL_Scancode& EscMenu::binding(MenuSettings& settings, KeySlot slot) {
    switch (slot) {
        case KeySlot::Sprint:
            return settings.sprintKey;
        case KeySlot::Reload:
            return settings.reloadKey;
        default:
            return settings.fireKey;
    }
}

void EscMenu::captureKey(KeySlot slot) {
    capturing_ = slot;
}

void EscMenu::keyPressed(SDL_Scancode code) {
    if (capturing_ == kNoKey) {
        return;
    }
    const KeySlot slot = capturing_;
    // Cleared before anything else, so that one key ends the capture whether it is bound or, for
    // Escape, refused.
    capturing_ = kNoKey;
    if (code == SDL_SCANCODE_ESCAPE) {
        return;
    }
    MenuSettings changed = settings_;
    binding(changed, slot) = code;
    changeSettings(changed);
}

void EscMenu::logOut(bool forget) {
    // The menu closes before the hook runs, so the hook finds it already closed.
    close();
    if (hooks_.logOut) {
        hooks_.logOut(forget);
    }
}

void EscMenu::quit() {
    close();
    if (hooks_.quit) {
        hooks_.quit();
    }
}

void EscMenu::changeSettings(const MenuSettings& settings) {
    settings_ = settings;
    // A volume of 1.3 is stored as 1.0, and the hook receives the clamped copy. setSettings()
    // stores without clamping or calling the hook.
    settings_.volume = std::clamp(settings_.volume, 0.0f, 1.0f);
    if (hooks_.applySettings) {
        hooks_.applySettings(settings_);
    }
}

void EscMenu::paint(float centreX, float centreY, float scale) {
    if (page_ == Page::Closed) {
        return;
    }
    // The game beneath is dimmed: the menu has the input while it is open.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::SetNextWindowBgAlpha(0.55f);
    ImGui::Begin("##menu-dim", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::End();

    // Sizes are in canvas points times scale: at scale 2 the main page is 1040 by 740 window
    // points.
    const ImVec2 size(520 * scale, (page_ == Page::Main ? 370 : 500) * scale);
    ImGui::SetNextWindowPos(ImVec2(centreX - size.x * 0.5f, centreY - size.y * 0.5f));
    ImGui::SetNextWindowSize(size);
    // Focus brings the panel in front of the dimming window, which covers the whole display.
    ImGui::SetNextWindowFocus();
    // Controls stand out from the panel: the widgets' own frames are nearly black.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.20f, 0.24f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.26f, 0.31f, 0.42f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.08f, 0.09f, 0.12f, 0.98f));
    ImGui::Begin(
        "##menu", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // Makes the text 26 canvas points high: a 13-point font at scale 1 gets factor 2. GetFontSize
    // includes the window's own factor, so that is set back to 1 before End.
    ImGui::SetWindowFontScale(26 * scale / ImGui::GetFontSize());
    ImGui::SetCursorPos(ImVec2(24 * scale, 18 * scale));
    ImGui::TextUnformatted(page_ == Page::Main ? word(kTitle) : word(kSettings));
    if (page_ == Page::Main) {
        paintMain(scale);
    } else {
        paintSettings(scale);
    }
    ImGui::SetWindowFontScale(1);
    ImGui::End();
    ImGui::PopStyleColor(3);
}

void EscMenu::paintMain(float scale) {
    const ImVec2 button(472 * scale, 54 * scale);
    ImGui::SetCursorPos(ImVec2(24 * scale, 70 * scale));
    if (ImGui::Button(word(kResume), button)) {
        resume();
        // The page has just changed, so the rest of the old one is not drawn; paint() still ends
        // the window and pops the colours.
        return;
    }
    ImGui::SetCursorPosX(24 * scale);
    if (ImGui::Button(word(kSettings), button)) {
        showSettings();
        return;
    }
    // Asked on each painted frame, so the button comes and goes with the game's state. An unset
    // hook hides it.
    const bool logOutShown = hooks_.canLogOut && hooks_.canLogOut();
    if (logOutShown) {
        ImGui::SetCursorPosX(24 * scale);
        if (ImGui::Button(word(kLogOut), button)) {
            logOut(forgetOnLogOut_);
            return;
        }
        ImGui::SetCursorPosX(24 * scale);
        ImGui::Checkbox(word(kForget), &forgetOnLogOut_);
    }
    ImGui::SetCursorPosX(24 * scale);
    if (ImGui::Button(word(kQuit), button)) {
        quit();
    }
}

void EscMenu::rowLabel(int labelWord, int row, float scale) {
    // Rows are 56 canvas points apart from 74 down: row 3 starts at 242.
    ImGui::SetCursorPos(ImVec2(24 * scale, (74 + row * 56) * scale));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(word(labelWord));
    ImGui::SameLine(200 * scale);
}

void EscMenu::keyRow(int labelWord, KeySlot slot, int row, float scale) {
    rowLabel(labelWord, row, scale);
    // ImGui derives a button's identity from its label, and two rows can show the same key name;
    // the pushed id keeps them apart.
    ImGui::PushID(labelWord);
    const char* name =
        capturing_ == slot ? word(kPressKey) : SDL_GetScancodeName(binding(settings_, slot));
    // SDL gives an empty name for a scancode it has no name for; "?" keeps the button readable.
    if (ImGui::Button(*name != '\0' ? name : "?", ImVec2(296 * scale, 44 * scale))) {
        captureKey(slot);
    }
    ImGui::PopID();
}

void EscMenu::paintSettings(float scale) {
    // The widgets edit a copy, so the hook runs at most once per painted page, with all its
    // changes together.
    MenuSettings changed = settings_;
    bool dirty = false;
    rowLabel(kVolume, 0, scale);
    ImGui::SetNextItemWidth(296 * scale);
    // Adding 0.5 rounds to the nearest percent: 0.256 shows 26, where plain truncation would show
    // 25.
    int percent = static_cast<int>(changed.volume * 100 + 0.5f);
    if (ImGui::SliderInt("##volume", &percent, 0, 100, "%d%%")) {
        changed.volume = static_cast<float>(percent) / 100;
        dirty = true;
    }
    rowLabel(kLanguage, 1, scale);
    for (int i = 0; i < 2; ++i) {
        const bool current = (i == 1) == chinese();
        if (i > 0) {
            ImGui::SameLine(0, 24 * scale);
        }
        // Choosing the language already current does nothing, so another setting that starts with
        // "Chinese" is not overwritten with "ChineseSimplified".
        if (ImGui::RadioButton(kLanguages[i], current) && !current) {
            changed.language = i == 1 ? "ChineseSimplified" : "English";
            dirty = true;
        }
    }
    rowLabel(kFullScreen, 2, scale);
    if (ImGui::Checkbox("##fullscreen", &changed.fullscreen)) {
        dirty = true;
    }
    keyRow(kFire, KeySlot::Fire, 3, scale);
    keyRow(kSprint, KeySlot::Sprint, 4, scale);
    keyRow(kReload, KeySlot::Reload, 5, scale);
    // Below the six rows: 74 + 336 + 8 puts the button at 418, and its 54 points end at 472 of the
    // panel's 500.
    ImGui::SetCursorPos(ImVec2(24 * scale, (74 + 6 * 56 + 8) * scale));
    if (ImGui::Button(word(kBack), ImVec2(472 * scale, 54 * scale))) {
        page_ = Page::Main;
        capturing_ = kNoKey;
    }
    if (dirty) {
        changeSettings(changed);
    }
}

}  // namespace tarn::desktop

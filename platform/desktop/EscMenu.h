#pragma once

// EscMenu: the menu that Escape opens when no panel is there to close. Resume; Settings (volume,
// language, full screen, the keys of fire, sprint and reload); Log out (optionally forgetting
// the remembered credentials); Quit. What Log out and Quit do, and where the settings are kept,
// is the front-end's business: the menu calls its hooks, so this layer knows no game class. Its
// own few words come in English and simplified Chinese, switched with the language setting.

#include <SDL.h>

#include <functional>
#include <string>

namespace tarn::desktop {

// What the settings page changes; the hooks apply and keep them.
struct MenuSettings {
    float volume = 1.0f;               // 0 to 1
    std::string language = "English";  // "English" or "ChineseSimplified"
    bool fullscreen = false;
    SDL_Scancode fireKey = SDL_SCANCODE_SPACE;
    SDL_Scancode sprintKey = SDL_SCANCODE_LSHIFT;
    SDL_Scancode reloadKey = SDL_SCANCODE_R;
};

struct MenuHooks {
    // A setting changed: apply it now and keep it.
    std::function<void(const MenuSettings&)> applySettings;
    // Whether Log out is offered now (not on the login screen).
    std::function<bool()> canLogOut;
    // Back to the login screen; `forget` drops the remembered credentials.
    std::function<void(bool forget)> logOut;
    // Leave the game (the front-end may ask the game to confirm first).
    std::function<void()> quit;
};

class EscMenu {
  public:
    enum class Page { Closed, Main, Settings };
    enum class KeySlot { None, Fire, Sprint, Reload };

    void setHooks(MenuHooks hooks) { hooks_ = std::move(hooks); }
    void setSettings(const MenuSettings& settings) { settings_ = settings; }
    const MenuSettings& settings() const { return settings_; }

    void open() { page_ = Page::Main; }
    void close();
    // Escape while open: from the settings back to the menu, from the menu back to the game.
    void back();
    bool isOpen() const { return page_ != Page::Closed; }
    Page page() const { return page_; }
    // A key binding waits for its key: the next key pressed is taken (Escape keeps the old one).
    bool capturingKey() const { return capturing_ != kNoKey; }
    void captureKey(KeySlot slot);
    void keyPressed(SDL_Scancode code);

    // The menu's actions, as its buttons run them (tests and the driver press them too).
    void resume() { close(); }
    void showSettings() { page_ = Page::Settings; }
    void logOut(bool forget);
    void quit();
    void changeSettings(const MenuSettings& settings);

    // Draws the open page centred in the game area (window points) with ImGui, in the current
    // ImGui frame; `scale` is window points per canvas point.
    void paint(float centreX, float centreY, float scale);
    // Every character the menu draws, for the font atlas.
    static std::string allWords();

  private:
    bool chinese() const { return settings_.language.starts_with("Chinese"); }
    const char* word(int id) const;
    void paintMain(float scale);
    void paintSettings(float scale);
    void rowLabel(int labelWord, int row, float scale);
    void keyRow(int labelWord, KeySlot slot, int row, float scale);
    static SDL_Scancode& binding(MenuSettings& settings, KeySlot slot);
    static constexpr KeySlot kNoKey = KeySlot::None;

    MenuHooks hooks_;
    MenuSettings settings_;
    Page page_ = Page::Closed;
    bool forgetOnLogOut_ = false;
    KeySlot capturing_ = kNoKey;
};

}  // namespace tarn::desktop

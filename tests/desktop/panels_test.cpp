// Panels and the HUD as a player meets them in the window: no two HUD controls of the shipped
// scenes overlap at a desktop, a large and a phone-like window, and the raid keeps the top centre
// clear; a modal panel is opaque, dims what lies beneath and takes the input from it (mouse,
// keys and the stick alike); modal panels stack in the order they were shown.

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "platform/ui/Joystick.h"
#include "tests/desktop/DesktopFixture.h"

namespace tarn::testing {
namespace {

using json = nlohmann::json;

struct Box {
    std::string path, kind;
    float x, y, w, h;
};

bool inside(const std::string& path, const std::string& ancestor) {
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

bool overlap(const Box& a, const Box& b) {
    return std::min(a.x + a.w, b.x + b.w) > std::max(a.x, b.x) &&
           std::min(a.y + a.h, b.y + b.h) > std::max(a.y, b.y);
}

class PanelsTest : public DesktopTest {
  protected:
    json run(const std::string& line) {
        const json reply = json::parse(driver->handle(line));
        EXPECT_EQ(reply["ok"], true) << line << " -> " << reply;
        return reply;
    }
    void openDriven(const std::string& scene, const std::filesystem::path& assets) {
        open(scene, assets);
        driver = std::make_unique<Driver>(*engine);
        configureDriver(*driver);
        addDesktopCommands(*driver, *desktop);
    }
    // The HUD's items outside modal panels: controls, bars, panels, and labels that stand alone.
    std::vector<Box> hudItems(bool windowRects) {
        const json widgets = run("widgets")["widgets"];
        std::vector<Box> items;
        for (const json& w : widgets) {
            const std::string kind = w["kind"];
            if (!w["modal"].is_null() || kind == "part") {
                continue;
            }
            const json& r = windowRects ? w["window"] : w["rect"];
            items.push_back({w["path"], kind, r[0], r[1], r[2], r[3]});
        }
        // A label inside a control or a panel belongs to it.
        std::vector<Box> standing;
        for (const Box& b : items) {
            if (b.kind != "label" || std::none_of(items.begin(), items.end(), [&b](const Box& o) {
                    return inside(b.path, o.path);
                })) {
                standing.push_back(b);
            }
        }
        return standing;
    }
    // A click as the mouse makes it: pressed in one frame, let go in the next.
    void clickAt(Vec2 canvas) {
        mouseButton(canvas, true);
        settle();
        mouseButton(canvas, false);
        settle();
    }
    void expectNoOverlap(const std::vector<Box>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                const Box &a = items[i], &b = items[j];
                if (inside(a.path, b.path) || inside(b.path, a.path)) {
                    continue;
                }
                EXPECT_FALSE(overlap(a, b)) << a.path << " overlaps " << b.path;
            }
        }
    }

    std::unique_ptr<Driver> driver;
};

TEST_F(PanelsTest, NoTwoHudControlsOverlapAtThreeWindowSizes) {
    struct Size {
        int width, height;
    };
    for (const char* scene : {"PlayerOut", "PlayerIn"}) {
        SCOPED_TRACE(scene);
        openDriven(scene, TARN_SOURCE_ASSETS);
        for (const Size size : {Size{1280, 720}, Size{1920, 1080}, Size{1280, 600}}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            run("window " + std::to_string(size.width) + " " + std::to_string(size.height));
            run("frames 2");
            const std::vector<Box> items = hudItems(true);
            ASSERT_GT(items.size(), 8u);
            expectNoOverlap(items);
            // Every item lies inside the window.
            for (const Box& b : items) {
                EXPECT_GE(b.x, 0) << b.path;
                EXPECT_GE(b.y, 0) << b.path;
                EXPECT_LE(b.x + b.w, size.width + 0.5f) << b.path;
                EXPECT_LE(b.y + b.h, size.height + 0.5f) << b.path;
            }
        }
        if (std::string(scene) == "PlayerOut") {
            // Towers and tanks show up at the top centre of the raid: nothing of the HUD there.
            const Box topCentre{"top centre", "", 1280.0f / 3, 0, 1280.0f / 3, 180};
            for (const Box& b : hudItems(false)) {
                EXPECT_FALSE(overlap(b, topCentre)) << b.path;
            }
            // Every bar has a label beside it.
            for (const char* bar : {"/RaidHud/PlayerHealth", "/RaidHud/EnemyHealth"}) {
                const auto items = hudItems(false);
                const auto it = std::find_if(items.begin(), items.end(),
                                             [bar](const Box& b) { return b.path == bar; });
                ASSERT_NE(it, items.end()) << bar;
                const bool labelled = std::any_of(items.begin(), items.end(), [&](const Box& l) {
                    return l.kind == "label" && l.x + l.w <= it->x + 1 &&
                           it->x - (l.x + l.w) < 20 && l.y < it->y + it->h && l.y + l.h > it->y;
                });
                EXPECT_TRUE(labelled) << bar;
            }
        }
    }
}

TEST_F(PanelsTest, AModalPanelTakesTheInputFromWhatLiesBeneath) {
    openDriven("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    auto* panel = widget<Widget>("/RaidHud/RulePanel");
    ASSERT_NE(panel, nullptr);
    auto* stick = widget<Joystick>("/RaidHud/Stick");
    const Vec2 reload = centre(widget<Button>("/RaidHud/Reload")->screenRect({1280, 720}));
    const Vec2 close =
        centre(widget<Button>("/RaidHud/RulePanel/RuleCloseButton")->screenRect({1280, 720}));
    const desktop::Image before = desktop->capture();
    panel->modal = true;
    settle();

    // Beneath the panel: the mouse, the reload key, the fire key and the stick's keys do nothing.
    clickAt(reload);
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_R, false);
    key(SDL_SCANCODE_SPACE, true);
    key(SDL_SCANCODE_D, true);
    settle();
    EXPECT_EQ(probe->reloads, 0);
    EXPECT_EQ(probe->downs, 0);
    EXPECT_FLOAT_EQ(stick->Horizontal(), 0);
    key(SDL_SCANCODE_SPACE, false);
    key(SDL_SCANCODE_D, false);
    settle();
    const json listed = run("widgets");
    for (const json& w : listed["widgets"]) {
        if (w["path"] == "/RaidHud/Reload") {
            EXPECT_EQ(w["input"], false);
        } else if (w["path"] == "/RaidHud/RulePanel/RuleCloseButton") {
            EXPECT_EQ(w["input"], true);
            EXPECT_EQ(w["modal"], "/RaidHud/RulePanel");
        }
    }

    // The panel is opaque, and the view beside it is dimmed.
    const desktop::Image shown = desktop->capture();
    const Rect panelRect = panel->screenRect({1280, 720});
    const PixelRect inner = pixels({{panelRect.min.x + 10, panelRect.min.y + 70},
                                    {panelRect.max.x - 10, panelRect.min.y + 75}});
    const int area = (inner.x1 - inner.x0) * (inner.y1 - inner.y0);
    EXPECT_GT(countNear(shown, inner, {24, 28, 38, 255}, 6), area * 9 / 10);
    const PixelRect aside = pixels({{600, 690}, {680, 700}});
    const std::uint8_t* lit = before.at(aside.x0, aside.y0);
    const std::uint8_t* dim = shown.at(aside.x0, aside.y0);
    EXPECT_LT(dim[0] + dim[1] + dim[2], (lit[0] + lit[1] + lit[2]) * 3 / 4);

    // The panel's own button answers, and once it is gone the controls beneath do again.
    clickAt(close);
    EXPECT_EQ(probe->closes, 1);
    EXPECT_FALSE(panel->object().activeSelf());
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_R, false);
    settle();
    EXPECT_EQ(probe->reloads, 1);
}

TEST_F(PanelsTest, TheMenuTakesTheInputFromAModalPanelBeneathIt) {
    openDriven("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    widget<Widget>("/RaidHud/RulePanel")->modal = true;
    const Vec2 close =
        centre(widget<Button>("/RaidHud/RulePanel/RuleCloseButton")->screenRect({1280, 720}));
    desktop->menu().open();
    settle();
    key(SDL_SCANCODE_R, true);
    key(SDL_SCANCODE_R, false);
    clickAt(close);
    EXPECT_EQ(probe->reloads, 0);
    EXPECT_EQ(probe->closes, 0) << "not even the panel's own button";
    desktop->menu().close();
    settle();
    clickAt(close);
    EXPECT_EQ(probe->closes, 1);
}

TEST_F(PanelsTest, TheLastModalPanelShownIsOnTopAndTakesTheInput) {
    openDriven("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    auto* rules = widget<Widget>("/RaidHud/RulePanel");
    rules->modal = true;
    const Rect closeRect =
        widget<Button>("/RaidHud/RulePanel/RuleCloseButton")->screenRect({1280, 720});
    // A second modal panel, later in the tree, with a button right over the rule panel's.
    Object& second = engine->createObject("SecondPanel");
    second.setParent(engine->findPath("/RaidHud"), false);
    auto& secondWidget = second.addComponent<Widget>();
    secondWidget.modal = true;
    secondWidget.size = {500, 200};
    secondWidget.anchoredPosition = {0, 120};
    Object& secondButton = engine->createObject("SecondButton");
    secondButton.setParent(&second, false);
    auto& button = secondButton.addComponent<Button>();
    button.size = closeRect.size();
    button.anchoredPosition = {0, -40};
    int secondClicks = 0;
    button.addListener([&secondClicks] { ++secondClicks; });
    settle();

    struct Step {
        const char* what;
        bool hideAndShowRules;
        int closes, secondClicks;
    };
    const Step steps[] = {
        {"shown later, the second panel is on top", false, 0, 1},
        {"shown again, the rule panel is on top though earlier in the tree", true, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.hideAndShowRules) {
            rules->object().setActive(false);
            settle();
            rules->object().setActive(true);
            settle();
        }
        clickAt(centre(closeRect));
        EXPECT_EQ(probe->closes, step.closes);
        EXPECT_EQ(secondClicks, step.secondClicks);
    }
}

}  // namespace
}  // namespace tarn::testing

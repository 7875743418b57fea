// What the window shows: the login screen in both languages, a raid scene with its HUD, the
// renderer's on/off flags and draw calls, and anchors that hold when the window is resized.

#include <string>
#include <vector>

#include "tests/desktop/DesktopFixture.h"

namespace tarn::testing {
namespace {

using desktop::kLabelColor;

// Labels of the login screen that show a text, by path.
const char* const kLoginLabels[] = {
    "/Canvas/LoginNameHint",          "/Canvas/LoginPassedHint",
    "/Canvas/LoginButton/TarnLogin",  "/Canvas/RegisterButton/TarnRegister",
    "/Canvas/GuestButton/LoginEmple",
};

bool isCjk(std::uint32_t c) {
    return c >= 0x4E00 && c <= 0x9FFF;
}

std::vector<std::uint32_t> codepoints(const std::string& utf8) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t value = length == 1 ? c : c & (0x7F >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
            value = (value << 6) |
                    (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out.push_back(value);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

class ScreensTest : public DesktopTest {};

TEST_F(ScreensTest, LoginScreenShowsItsLabelsAtTheirAnchors) {
    open("Login", TARN_SOURCE_ASSETS);
    const desktop::Image image = desktop->capture();
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    for (const char* path : kLoginLabels) {
        SCOPED_TRACE(path);
        const auto* label = widget<Label>(path);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->plainText().empty());
        EXPECT_GT(countNear(image, pixelsOf(*label), kLabelColor), 15);
    }
    // The text inputs are drawn as fields; the corners of the screen hold no text.
    EXPECT_EQ(countNear(image, {0, 0, 200, 150}, kLabelColor), 0);
    const auto* name = widget<TextInput>("/Canvas/NameInput");
    ASSERT_NE(name, nullptr);
    const auto field = pixelsOf(*name);
    const std::uint8_t* inside = image.at((field.x0 + field.x1) / 2, (field.y0 + field.y1) / 2);
    const std::uint8_t* outside = image.at(20, 20);
    EXPECT_NE(inside[0] + inside[1] + inside[2], outside[0] + outside[1] + outside[2]);
}

TEST_F(ScreensTest, ChineseLoginDrawsCjkGlyphsNotTheMissingGlyphMark) {
    open("Login", TARN_SOURCE_ASSETS, "ChineseSimplified");
    auto* hint = widget<Label>("/Canvas/LoginNameHint");
    ASSERT_NE(hint, nullptr);
    const auto chars = codepoints(hint->plainText());
    ASSERT_FALSE(chars.empty());
    for (const char* path : kLoginLabels) {
        SCOPED_TRACE(path);
        for (const std::uint32_t c : codepoints(widget<Label>(path)->plainText())) {
            EXPECT_TRUE(isCjk(c)) << "not Chinese: U+" << std::hex << c;
            EXPECT_TRUE(desktop->painter().hasGlyph(c)) << "no glyph for U+" << std::hex << c;
        }
    }
    // Large enough that a glyph's ink is counted in hundreds of pixels.
    hint->fontSize = 40;
    engine->runFrame();
    const int chinese = countNear(desktop->capture(), pixelsOf(*hint), kLabelColor);
    // What a font without these characters would draw: the missing-glyph mark, once each.
    hint->text = std::string(chars.size(), '?');
    engine->runFrame();
    const int marks = countNear(desktop->capture(), pixelsOf(*hint), kLabelColor);
    EXPECT_GT(marks, 0);
    EXPECT_GT(chinese, marks * 2) << "Chinese ink " << chinese << ", marks " << marks;
}

// Every label shown with a text, below `root`, in tree order.
void shownLabels(Object& root, std::vector<Label*>& out) {
    if (!root.activeSelf()) {
        return;
    }
    if (auto* label = root.getComponent<Label>(); label && !label->plainText().empty()) {
        out.push_back(label);
    }
    for (const auto& child : root.children()) {
        shownLabels(*child, out);
    }
}

// Characters that no text resource uses draw once they appear: a name restored into a field, a
// name received from the service in a label.
TEST_F(ScreensTest, CharactersOfNoTextFileDrawOnceTheyAppear) {
    open("Login", TARN_SOURCE_ASSETS, "ChineseSimplified");
    auto* name = widget<TextInput>("/Canvas/NameInput");
    auto* hint = widget<Label>("/Canvas/LoginNameHint");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(hint, nullptr);
    const std::uint32_t restored[] = {0x9F98, 0x9750};  // in a remembered name
    const std::uint32_t received = 0x9EA4;              // in a label's text
    for (const std::uint32_t c : restored) {
        ASSERT_FALSE(desktop->painter().hasGlyph(c)) << "in a text file: U+" << std::hex << c;
    }
    ASSERT_FALSE(desktop->painter().hasGlyph(received));
    name->setText("\u9F98\u9750");
    hint->text = "\u9EA4";
    engine->runFrames(2);
    for (const std::uint32_t c : restored) {
        EXPECT_TRUE(desktop->painter().hasGlyph(c)) << "no glyph for U+" << std::hex << c;
    }
    EXPECT_TRUE(desktop->painter().hasGlyph(received));
}

TEST_F(ScreensTest, TheGamesRaidSceneShowsItsWorldAndHud) {
    open("PlayerOut", TARN_SOURCE_ASSETS);
    engine->runFrames(30);
    const desktop::Image image = desktop->capture();
    // Not blank: no colour covers most of the frame.
    const std::uint8_t* corner = image.at(0, 0);
    const desktop::Rgba8 first{corner[0], corner[1], corner[2], 255};
    EXPECT_LT(countNear(image, whole(image), first, 8), image.width * image.height / 2);
    EXPECT_GT(desktop->stats().instances, 20);
    std::vector<Label*> labels;
    for (const auto& root : engine->roots()) {
        if (root->getComponent<Widget>()) {
            shownLabels(*root, labels);
        }
    }
    ASSERT_GE(labels.size(), 3u);
    for (const Label* label : labels) {
        SCOPED_TRACE(label->object().path() + " \"" + label->plainText() + "\"");
        EXPECT_GT(countNear(image, pixelsOf(*label), kLabelColor), 3);
    }
}

class RaidScreenTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!IsSkipped()) {
            open("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
        }
    }
};

TEST_F(RaidScreenTest, WorldAndHudAreDrawn) {
    const desktop::Image image = desktop->capture();
    const PixelRect middle{image.width / 3, image.height / 3, image.width * 2 / 3,
                           image.height * 3 / 4};
    // Sky above, ground below, the red tower in the middle, the ball left, the tank right.
    EXPECT_GT(countNear(image, {0, 0, image.width, 60}, {150, 185, 230, 255}, 50), 10000);
    EXPECT_GT(countNear(image, {0, image.height - 60, image.width, image.height},
                        {130, 185, 110, 255}, 50),
              10000);
    EXPECT_GT(countNear(image, middle, {230, 60, 60, 255}, 50), 2000);
    EXPECT_GT(countNear(image, {0, 0, image.width / 2, image.height}, {90, 120, 250, 255}, 60),
              1000);
    EXPECT_GT(
        countNear(image, {image.width / 2, 0, image.width, image.height}, {240, 230, 80, 255}, 50),
        500);
    for (const char* path :
         {"/RaidHud/GoldLabel", "/RaidHud/BloodLabel", "/RaidHud/RulePanel/RuleText"}) {
        SCOPED_TRACE(path);
        EXPECT_GT(countNear(image, pixelsOf(*widget<Label>(path)), kLabelColor), 30);
    }
}

TEST_F(RaidScreenTest, RendererFlagHidesAnObjectThatKeepsRunning) {
    const desktop::Rgba8 magenta{255, 0, 255, 255};
    EXPECT_EQ(countNear(desktop->capture(), {0, 0, 1280, 720}, magenta, 30), 0);
    engine->findPath("/HiddenMarker")->setRendererEnabled(true);
    engine->runFrame();
    EXPECT_GT(countNear(desktop->capture(), {0, 0, 1280, 720}, magenta, 30), 500);
    engine->findPath("/HiddenMarker")->setActive(false);
    engine->runFrame();
    EXPECT_EQ(countNear(desktop->capture(), {0, 0, 1280, 720}, magenta, 30), 0);
}

TEST_F(RaidScreenTest, ManyObjectsShareOneDrawCallPerShape) {
    engine->runFrame();
    const auto before = desktop->stats();
    // Box, sphere, cylinder and plane opaque, one see-through sphere; the capsule is a cylinder
    // and two spheres; the hidden marker is not drawn.
    EXPECT_EQ(before.sceneDrawCalls, 5);
    EXPECT_EQ(before.instances, 8);
    const Object& tower = *engine->findPath("/RedTower");
    for (int i = 0; i < 200; ++i) {
        engine->instantiate(
            tower,
            Vec3{static_cast<float>(i % 20) * 2 - 20, 0.5f, static_cast<float>(i / 20) * 2 + 10},
            Quat::identity());
    }
    engine->runFrame();
    EXPECT_EQ(desktop->stats().sceneDrawCalls, before.sceneDrawCalls);
    EXPECT_EQ(desktop->stats().instances, before.instances + 200);
}

TEST_F(RaidScreenTest, ResizedWindowKeepsWidgetsAtTheirAnchors) {
    struct Size {
        int width, height;
    };
    // 16:9 larger and smaller, then taller and wider shapes (bars on two sides).
    for (const Size size : {Size{1600, 900}, Size{960, 540}, Size{1000, 800}, Size{1600, 700}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        desktop->window().setSize(size.width, size.height);
        engine->runFrames(2);
        const desktop::Image image = desktop->capture();
        ASSERT_EQ(image.width, desktop->window().drawableWidth());
        ASSERT_EQ(image.height, desktop->window().drawableHeight());
        ASSERT_EQ(desktop->window().width(), size.width);
        ASSERT_EQ(desktop->window().height(), size.height);
        const auto gold = pixelsOf(*widget<Label>("/RaidHud/GoldLabel"));
        const auto blood = pixelsOf(*widget<Label>("/RaidHud/BloodLabel"));
        EXPECT_GT(countNear(image, gold, kLabelColor), 20);
        EXPECT_GT(countNear(image, blood, kLabelColor), 20);
        // Upper left and lower right of the game area, whatever the window's shape.
        const desktop::ViewRect area = desktop->window().gameArea();
        EXPECT_NEAR(gold.x0, area.x + 20 * area.width / 1280, 2);
        EXPECT_NEAR(gold.y0, area.y + 20 * area.height / 720, 2);
        EXPECT_NEAR(blood.x1, area.x + area.width - 20 * area.width / 1280, 2);
        EXPECT_NEAR(blood.y1, area.y + area.height - 20 * area.height / 720, 2);
        if (size.width * 9 != size.height * 16) {
            // The bars are black; the game area is not.
            const std::uint8_t* bar = image.at(2, 2);
            EXPECT_EQ(bar[0] + bar[1] + bar[2], 0);
            const std::uint8_t* sky = image.at(image.width / 2, static_cast<int>(area.y) + 5);
            EXPECT_GT(sky[2], 100);
        }
    }
}

}  // namespace
}  // namespace tarn::testing

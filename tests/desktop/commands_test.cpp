// The driver's commands in a windowed run: screenshot, framestats, window.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "platform/desktop/Screenshot.h"
#include "tests/desktop/DesktopFixture.h"

namespace tarn::testing {
namespace {

using json = nlohmann::json;

class CommandsTest : public DesktopTest {};

TEST_F(CommandsTest, ScreenshotFramestatsAndWindowSize) {
    open("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    Driver driver(*engine);
    configureDriver(driver);
    addDesktopCommands(driver, *desktop);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarn-desktop-shots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "raid shot.png";

    // The file name contains a space. It is given bare here and in quotes after the resize, and
    // both forms must be taken as one whole path.
    json reply = json::parse(driver.handle("screenshot " + file.string()));
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    EXPECT_EQ(reply["width"], 1280);
    desktop::Image image;
    std::string error;
    ASSERT_TRUE(desktop::readPng(file, image, error)) << error;
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    // More than 30 pixels close to the label colour inside the label's rectangle show that its
    // text reached the picture, without comparing exact glyphs.
    EXPECT_GT(
        countNear(image, pixelsOf(*widget<Label>("/RaidHud/GoldLabel")), desktop::kLabelColor), 30);

    const auto frameBefore = engine->frameCount();
    reply = json::parse(driver.handle("framestats 10"));
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    // The command drives the frames itself, exactly as many as asked for, before it replies.
    EXPECT_EQ(engine->frameCount(), frameBefore + 10);
    EXPECT_EQ(reply["frames"], 10);
    // The scene's share is fixed at five for this test scene. The total has to be larger, since it
    // covers more than the scene.
    EXPECT_EQ(reply["sceneDrawCalls"], 5);
    EXPECT_GT(reply["drawCalls"].get<int>(), 5);
    EXPECT_GT(reply["meanMs"].get<double>(), 0);
    EXPECT_GT(reply["startupMs"].get<double>(), 0);

    reply = json::parse(driver.handle("window 960 540"));
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    EXPECT_EQ(reply["width"], 960);
    reply = json::parse(driver.handle("screenshot \"" + file.string() + "\""));
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    ASSERT_TRUE(desktop::readPng(file, image, error)) << error;
    // Compared with the drawable width, not with 960, because a picture is measured in pixels and
    // a window's size may be in other units.
    EXPECT_EQ(image.width, desktop->window().drawableWidth());

    struct Bad {
        const char* line;
    };
    // A missing argument, a folder that does not exist, a zero, a word for a number, a tiny window
    // and a missing height must each yield a parsable reply with an error text.
    for (const Bad bad :
         {Bad{"screenshot"}, Bad{"screenshot /nonexistent-dir/x.png"}, Bad{"framestats 0"},
          Bad{"framestats many"}, Bad{"window 10 10"}, Bad{"window 800"}}) {
        SCOPED_TRACE(bad.line);
        reply = json::parse(driver.handle(bad.line));
        EXPECT_FALSE(reply["ok"]);
        EXPECT_TRUE(reply["error"].is_string());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarn::testing

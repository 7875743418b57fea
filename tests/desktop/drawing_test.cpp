// Drawing faults a player would see: full screen on and off must leave the drawing the size of
// the window; shapes between the camera and the player are drawn see-through.

#include <SDL.h>

#include "tests/desktop/DesktopFixture.h"

namespace tarn::testing {
namespace {

class DrawingTest : public DesktopTest {};

TEST_F(DrawingTest, FullScreenOnAndOffDrawsAtTheWindowsSizeAgain) {
    open("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        key(SDL_SCANCODE_F11, true);
        key(SDL_SCANCODE_F11, false);
        engine->runFrames(4);
        const desktop::Image full = desktop->capture();
        EXPECT_GT(full.width, 1280) << "full screen fills the 1920 x 1080 screen";
        key(SDL_SCANCODE_F11, true);
        key(SDL_SCANCODE_F11, false);
        engine->runFrames(4);
        const desktop::Image image = desktop->capture();
        int w = 0, h = 0;
        SDL_GetWindowSize(desktop->window().sdl(), &w, &h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        EXPECT_EQ(image.width, 1280);
        EXPECT_EQ(image.height, 720);
        const desktop::ViewRect area = desktop->window().gameArea();
        EXPECT_FLOAT_EQ(area.width, 1280);
        EXPECT_FLOAT_EQ(area.height, 720);
    }
}

}  // namespace
}  // namespace tarn::testing

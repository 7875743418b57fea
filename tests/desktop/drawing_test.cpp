// Drawing faults a player would see: full screen on and off must leave the drawing the size of
// the window; shapes between the camera and the player are drawn see-through.

#include <SDL.h>

#include "platform/ui/MeshRenderer.h"
#include "platform/ui/Sightline.h"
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

// Inside the north wall, with the camera outside it: the player shows through the wall.
TEST_F(DrawingTest, TheWallBeforeThePlayerIsDrawnSeeThrough) {
    open("PlayerOut", TARN_SOURCE_ASSETS);
    Object* player = engine->findPath("/Player");
    ASSERT_NE(player, nullptr);
    player->setPosition({40, 1, 124});
    engine->runFrames(3);
    const Visibility seen = visibility(*engine, *player);
    ASSERT_TRUE(seen.inView);
    const PixelRect where = pixels({{seen.rect.x, 720 - seen.rect.y - seen.rect.height},
                                    {seen.rect.x + seen.rect.width, 720 - seen.rect.y}});
    // The player's red-brown, against the wall's grey: red well above green.
    const auto reddish = [&where](const desktop::Image& image) {
        int count = 0;
        for (int y = where.y0; y < where.y1; ++y) {
            for (int x = where.x0; x < where.x1; ++x) {
                const std::uint8_t* p = image.at(x, y);
                count += p[0] - p[1] > 40 ? 1 : 0;
            }
        }
        return count;
    };
    const int throughTheWall = reddish(desktop->capture());
    Camera* camera = engine->findPath("/MainCamera")->getComponent<Camera>();
    camera->focus = nullptr;
    const int behindTheWall = reddish(desktop->capture());
    EXPECT_GT(throughTheWall, 200);
    EXPECT_LT(behindTheWall, throughTheWall / 10);
}

}  // namespace
}  // namespace tarn::testing

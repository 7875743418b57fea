// Drawing a frame allocates nothing once the scene has been drawn: the renderer's instance
// lists, the painter's controls, runs and actions keep their storage.

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/desktop/DesktopFixture.h"

namespace {
std::atomic<long> allocations{0};
}

namespace {
void* counted(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* countedOrThrow(std::size_t size) {
    if (void* p = counted(size)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

// Every plain form is replaced, so that what one allocates the other frees (Mesa's compiler
// uses the nothrow forms).
void* operator new(std::size_t size) {
    return countedOrThrow(size);
}
void* operator new[](std::size_t size) {
    return countedOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
// The replacement pair allocates with malloc, so freeing with free matches it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace tarn::testing {
namespace {

TEST_F(DesktopTest, DrawingAFrameAllocatesNothing) {
    open("DesktopRaid", TARN_DESKTOP_TEST_ASSETS);
    engine->runFrames(5);
    // Held input on the way: the joystick dragged, the fire button down, a key deflecting.
    const Vec2 base = centre(widget<Widget>("/RaidHud/Stick/Base")->screenRect({1280, 720}));
    mouseMove(base + Vec2{40, 30});
    mouseButton(base + Vec2{40, 30}, true);
    key(SDL_SCANCODE_SPACE, true);
    engine->runFrames(5);
    const long before = allocations.load();
    ASSERT_GT(before, 0);  // the counter sees the engine's allocations
    for (int i = 0; i < 30; ++i) {
        desktop->render();
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace tarn::testing

#pragma once

// Step routines: C++20 coroutines that yield to the frame loop. A routine is started by a
// component (Component::startRoutine), runs at once up to its first wait, and belongs to that
// component: when the component's object is destroyed the routine never resumes. A routine may
// await another routine, which then runs nested and hands control back when it ends.
//
//   Routine Popup::show(std::string text) {
//       panel->setActive(true);
//       ...
//       co_await seconds(1.0);
//       panel->setActive(false);
//   }

#include <coroutine>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Http.h"

namespace tarn {

class Component;
class Engine;
class SceneLoad;
class Scheduler;
struct Task;

class Routine {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool done() const { return !handle_ || handle_.done(); }

    // Awaiting a routine runs it nested, at once; the awaiting routine goes on when it ends.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

  private:
    friend class Scheduler;
    explicit Routine(Handle handle) : handle_(handle) {}
    Handle release() {
        Handle handle = handle_;
        handle_ = {};
        return handle;
    }
    Handle handle_;
};

struct Routine::promise_type {
    Task* task = nullptr;
    std::coroutine_handle<> continuation;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle self) noexcept {
            auto next = self.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // A routine throws nothing; an escaped exception is a programming error.
    void unhandled_exception() noexcept;
};

// What a suspended routine waits for.
enum class WaitKind : std::uint8_t { Nothing, NextFrame, EndOfFrame, GameTime, Request, Load };

struct Task {
    Scheduler* scheduler = nullptr;
    Component* owner = nullptr;
    Routine::Handle root;
    std::coroutine_handle<> resumePoint;
    WaitKind wait = WaitKind::Nothing;
    std::uint64_t stamp = 0;  // frame (or end-of-frame pass) in which the wait began
    double wakeTime = 0;      // game time for WaitKind::GameTime
    std::shared_ptr<HttpRequest> request;
    std::shared_ptr<SceneLoad> load;
    bool running = false;
    bool cancelled = false;
};

// Awaitables.
struct WaitBase {
    bool await_ready() const noexcept { return false; }
    void await_resume() const noexcept {}
};
struct NextFrame : WaitBase {
    void await_suspend(Routine::Handle handle) const noexcept;
};
struct EndOfFrame : WaitBase {
    void await_suspend(Routine::Handle handle) const noexcept;
};
struct WaitSeconds : WaitBase {
    double seconds;
    void await_suspend(Routine::Handle handle) const noexcept;
};
struct WaitRequest {
    std::shared_ptr<HttpRequest> request;
    bool await_ready() const noexcept { return request->done(); }
    void await_suspend(Routine::Handle handle) const noexcept;
    HttpReply await_resume() const { return request->reply(); }
};
struct WaitLoad {
    std::shared_ptr<SceneLoad> load;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle handle) const noexcept;
    void await_resume() const noexcept {}
};

inline NextFrame nextFrame() {
    return {};
}
inline EndOfFrame endOfFrame() {
    return {};
}
// Seconds of game time: scaled by the time scale, so no progress while it is 0.
inline WaitSeconds seconds(double s) {
    return WaitSeconds{{}, s};
}
inline WaitRequest operator co_await(std::shared_ptr<HttpRequest> request) {
    return WaitRequest{std::move(request)};
}
inline WaitLoad operator co_await(std::shared_ptr<SceneLoad> load) {
    return WaitLoad{std::move(load)};
}

// Runs the routines of one engine. Owned by the Engine.
class Scheduler {
  public:
    explicit Scheduler(Engine& engine) : engine_(engine) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void start(Component& owner, Routine routine);
    void cancelOwnedBy(Component& owner);
    // Resumes the routines whose wait is over: next frame, game time, requests and loads.
    void resumeDue();
    // Resumes the routines waiting for the end of this frame.
    void resumeEndOfFrame();
    std::size_t count() const;

    // Used by the awaitables.
    void suspend(Task& task, std::coroutine_handle<> point, WaitKind wait);
    Engine& engine() const { return engine_; }

  private:
    void run(Task& task, std::coroutine_handle<> point);
    void compact();

    Engine& engine_;
    std::vector<std::unique_ptr<Task>> tasks_;
    std::uint64_t endOfFramePass_ = 0;
    bool inEndOfFrame_ = false;
};

}  // namespace tarn

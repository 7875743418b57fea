/*
 * Drives coroutines from the frame loop. Scheduler::start wraps a routine in a Task and runs it to
 * its first wait, where an awaitable finds the Task through the promise and calls suspend() to
 * record what is awaited and which coroutine to resume. resumeDue() and resumeEndOfFrame() later
 * pick the tasks whose wait is over and hand them back to run(). The Task owns the root coroutine
 * frame, and the owner's routineCount_ has to follow every start, end and cancellation.
 */
#include "platform/scene/Routine.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/scene/Component.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Scene.h"

namespace tarn {

// The frame held so far is destroyed before the other's is taken, and the source is left empty so
// that one frame is never destroyed twice.
Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            handle_.destroy();
        }
        handle_ = other.handle_;
        other.handle_ = {};
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) {
        handle_.destroy();
    }
}

// The child shares its parent's Task, so a wait deep inside a nested routine parks the whole
// chain. Returning the child's handle starts it at once, and its final awaiter resumes the
// continuation set here.
std::coroutine_handle<> Routine::Awaiter::await_suspend(Handle parent) noexcept {
    child.promise().task = parent.promise().task;
    child.promise().continuation = parent;
    return child;
}

void Routine::promise_type::unhandled_exception() noexcept {
    std::fputs("fatal: an exception escaped a step routine\n", stderr);
    std::terminate();
}

void NextFrame::await_suspend(Routine::Handle handle) const noexcept {
    Task& task = *handle.promise().task;
    task.scheduler->suspend(task, handle, WaitKind::NextFrame);
}

void EndOfFrame::await_suspend(Routine::Handle handle) const noexcept {
    Task& task = *handle.promise().task;
    task.scheduler->suspend(task, handle, WaitKind::EndOfFrame);
}

// With time at 10.0, a wait of 1.5 sets wakeTime to 11.5. Even a wait of 0 lasts until a later
// frame, because resumeDue() also compares the frame stamp.
void WaitSeconds::await_suspend(Routine::Handle handle) const noexcept {
    Task& task = *handle.promise().task;
    task.wakeTime = task.scheduler->engine().time() + seconds;
    task.scheduler->suspend(task, handle, WaitKind::GameTime);
}

void WaitRequest::await_suspend(Routine::Handle handle) const noexcept {
    Task& task = *handle.promise().task;
    task.request = request;
    task.scheduler->suspend(task, handle, WaitKind::Request);
}

bool WaitLoad::await_ready() const noexcept {
    return load->isDone();
}

void WaitLoad::await_suspend(Routine::Handle handle) const noexcept {
    Task& task = *handle.promise().task;
    task.load = load;
    task.scheduler->suspend(task, handle, WaitKind::Load);
}

Scheduler::~Scheduler() {
    for (auto& task : tasks_) {
        if (task && task->root) {
            task->root.destroy();
        }
    }
}

// An empty or finished routine leaves no task behind. Otherwise the task is listed and counted
// before its first run, since the routine may end at once, which lowers the count, or may cancel
// its owner's routines, which searches the list.
void Scheduler::start(Component& owner, Routine routine) {
    if (routine.done()) {
        return;
    }
    auto task = std::make_unique<Task>();
    task->scheduler = this;
    task->owner = &owner;
    task->root = routine.release();
    task->root.promise().task = task.get();
    ++owner.routineCount_;
    Task& started = *task;
    tasks_.push_back(std::move(task));
    run(started, started.root);
}

void Scheduler::suspend(Task& task, std::coroutine_handle<> point, WaitKind wait) {
    task.resumePoint = point;
    task.wait = wait;
    // End-of-frame waits are stamped with the pass number, the others with the frame number, and a
    // stamp must be compared with the same counter.
    task.stamp = wait == WaitKind::EndOfFrame ? endOfFramePass_ : engine_.frameCount();
}

void Scheduler::run(Task& task, std::coroutine_handle<> point) {
    task.running = true;
    // The old wait is cleared before resuming because the routine may record its next one during
    // resume(). The awaitable in the coroutine frame keeps its own request pointer, so the reply
    // can still be read.
    task.wait = WaitKind::Nothing;
    task.request.reset();
    task.load.reset();
    point.resume();
    task.running = false;
    if (task.root.done() || task.cancelled) {
        task.root.destroy();
        task.root = {};
        if (task.owner) {
            --task.owner->routineCount_;
            task.owner = nullptr;
        }
    }
}

// Suspended routines are destroyed here. One that is running cannot have its frame destroyed under
// it, so it is only marked, and run() destroys it once control comes back.
void Scheduler::cancelOwnedBy(Component& owner) {
    if (owner.routineCount_ == 0) {
        return;
    }
    for (auto& task : tasks_) {
        if (!task || !task->root || task->owner != &owner) {
            continue;
        }
        task->cancelled = true;
        if (!task->running) {
            task->root.destroy();
            task->root = {};
            task->owner = nullptr;
            --owner.routineCount_;
        }
    }
    // A routine that is running now (it destroyed its own object) ends when it next waits; it
    // must not touch its owner after that, so the owner forgets it already.
    for (auto& task : tasks_) {
        if (task && task->root && task->owner == &owner && task->running) {
            task->owner = nullptr;
            --owner.routineCount_;
        }
    }
}

void Scheduler::resumeDue() {
    const std::uint64_t frame = engine_.frameCount();
    const double now = engine_.time();
    // Summed frame times can fall just short: ten steps of 0.1 give slightly less than 1.0 in a
    // double, and the slack stops that from costing another frame.
    constexpr double kTimeSlack = 1e-9;
    // The count is taken first, so routines started during the walk, which have already run to
    // their first wait, are left for the next call. Indexing stays valid if the vector grows, and
    // each Task keeps its address.
    const std::size_t count = tasks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Task* task = tasks_[i].get();
        if (!task->root || task->cancelled || task->running) {
            continue;
        }
        bool due = false;
        switch (task->wait) {
            case WaitKind::NextFrame:
                due = task->stamp < frame;
                break;
            case WaitKind::GameTime:
                due = task->stamp < frame && now + kTimeSlack >= task->wakeTime;
                break;
            case WaitKind::Request:
                due = task->request->done();
                break;
            case WaitKind::Load:
                due = task->load->isDone();
                break;
            case WaitKind::Nothing:
            case WaitKind::EndOfFrame:
                break;
        }
        if (due) {
            run(*task, task->resumePoint);
        }
    }
    compact();
}

void Scheduler::resumeEndOfFrame() {
    // A wait begun before this pass has a lower stamp and is due. One begun during pass 5 is
    // stamped 5, fails 5 < 5 and resumes in pass 6.
    ++endOfFramePass_;
    const std::size_t count = tasks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Task* task = tasks_[i].get();
        if (task->root && !task->cancelled && !task->running &&
            task->wait == WaitKind::EndOfFrame && task->stamp < endOfFramePass_) {
            run(*task, task->resumePoint);
        }
    }
    compact();
}

std::size_t Scheduler::count() const {
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const auto& task) { return task->root; }));
}

void Scheduler::compact() {
    // Only at the top level: a routine may start routines while the list is being walked.
    if (std::any_of(tasks_.begin(), tasks_.end(), [](const auto& task) { return task->running; })) {
        return;
    }
    std::erase_if(tasks_, [](const auto& task) { return !task->root; });
}

}  // namespace tarn

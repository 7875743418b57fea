#pragma once
// The bounded pool that runs the rules (and so every database call) off the event loops.
// Under load a worker finds the next job while it is still awake: it looks for work a little
// while before it sleeps, and a job wakes a sleeper only when no worker is awake, so a request
// does not pay a thread wake-up each time.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn::server {

class Workers {
  public:
    explicit Workers(std::size_t threads);
    ~Workers();  // runs what is queued, then joins
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void post(std::function<void()> job);
    std::size_t queued() const { return size_.load(std::memory_order_relaxed); }

  private:
    void work();
    bool take(std::function<void()>& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<std::size_t> size_{0};
    std::atomic<int> looking_{0};  // workers neither running a job nor asleep
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tarn::server

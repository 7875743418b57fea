#include "Workers.h"

#include <chrono>

namespace tarn::server {
namespace {
// About 50 microseconds of looking before a worker sleeps: a request's round trip under load.
constexpr auto kSpin = std::chrono::microseconds(50);
}  // namespace

Workers::Workers(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void Workers::post(std::function<void()> job) {
    bool wakeOne;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        size_.fetch_add(1, std::memory_order_relaxed);
        // A worker looking for work takes it soon; wake a sleeper only when more jobs wait than
        // workers look.
        wakeOne = static_cast<int>(jobs_.size()) > looking_.load(std::memory_order_relaxed);
    }
    if (wakeOne)
        wake_.notify_one();
}

bool Workers::take(std::function<void()>& job) {
    if (jobs_.empty())
        return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    size_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void Workers::work() {
    std::function<void()> job;
    for (;;) {
        bool got = false;
        looking_.fetch_add(1, std::memory_order_relaxed);
        const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
        while (!got) {
            if (size_.load(std::memory_order_relaxed) > 0) {
                std::lock_guard lock(mutex_);
                got = take(job);
            }
            if (got || std::chrono::steady_clock::now() >= spinUntil)
                break;
            std::this_thread::yield();
        }
        if (!got) {
            std::unique_lock lock(mutex_);
            looking_.fetch_sub(1, std::memory_order_relaxed);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (!take(job))
                return;  // stopping and nothing left
        } else
            looking_.fetch_sub(1, std::memory_order_relaxed);
        job();
        job = nullptr;
    }
}

}  // namespace tarn::server

// The memory of verified logins: what it recalls, when it asks for one refresh, when it lapses.
#include <gtest/gtest.h>

#include "Passwords.h"

namespace tarn::server {
namespace {

using namespace std::chrono_literals;

struct ManualClock {
    Passwords::Clock::time_point now{};
    std::function<Passwords::Clock::time_point()> fn() {
        return [this] { return now; };
    }
};

TEST(ServerPasswords, RecallsAsksOneCallerToRefreshThenLapses) {
    ManualClock clock;
    Passwords passwords(1, 8192, 120, clock.fn());
    const auto start = clock.now;
    passwords.remember("Anna", "secret1", 7);

    struct Step {
        std::chrono::seconds at;
        const char* password;
        bool recalled;
        bool refresh;
    };
    // 120 s of memory, the last 30 s of which are left for a refresh.
    const std::vector<Step> steps = {
        {0s, "secret1", true, false},   {0s, "secret2", false, false},
        {89s, "secret1", true, false},  {90s, "secret2", false, false},
        {90s, "secret1", true, true},   {91s, "secret1", true, false},
        {119s, "secret1", true, false}, {120s, "secret1", false, false},
    };
    for (const auto& step : steps) {
        clock.now = start + step.at;
        const auto got = passwords.recall("Anna", step.password);
        ASSERT_EQ(got.has_value(), step.recalled) << step.at.count() << " " << step.password;
        if (got) {
            EXPECT_EQ(got->uid, 7);
            EXPECT_EQ(got->refresh, step.refresh) << step.at.count();
        }
    }

    // A refresh remembers afresh: a full life again, and a new refresh near its end.
    clock.now = start + 100s;
    passwords.remember("Anna", "secret1", 7);
    clock.now = start + 189s;
    EXPECT_FALSE(passwords.recall("Anna", "secret1")->refresh);
    clock.now = start + 190s;
    EXPECT_TRUE(passwords.recall("Anna", "secret1")->refresh);
    passwords.forget("Anna");
    EXPECT_FALSE(passwords.recall("Anna", "secret1"));
}

TEST(ServerPasswords, NothingRememberedWhenTheMemoryIsOff) {
    ManualClock clock;
    Passwords passwords(1, 8192, 0, clock.fn());
    passwords.remember("Anna", "secret1", 7);
    EXPECT_FALSE(passwords.recall("Anna", "secret1"));
}

}  // namespace
}  // namespace tarn::server

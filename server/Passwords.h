#pragma once
// Password hashing (Argon2id through libsodium) and the short-lived memory of verified logins.
// The memory holds a keyed hash of name and password under a key made at start-up, never the
// password itself, so that a request costs a hash and a lookup instead of a full Argon2id check.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarn::server {

class Passwords {
  public:
    using Clock = std::chrono::steady_clock;
    // Zero limits mean libsodium's interactive level. `now` replaces the steady clock in tests.
    Passwords(std::uint64_t opsLimit, std::uint64_t memLimit, int cacheSeconds,
              std::function<Clock::time_point()> now = {});

    // The crypto_pwhash_str form of `password`, or nothing when hashing failed (out of memory).
    std::optional<std::string> hash(std::string_view password);
    bool verify(const std::string& stored, std::string_view password);

    struct Recalled {
        std::int64_t uid;
        // The memory runs out soon and this caller is the one asked to verify the credentials
        // again (and remember them afresh), while every other request keeps using the memory.
        // Without it a busy player's memory would lapse under all his requests at once, each
        // then paying a full Argon2id check.
        bool refresh;
    };
    // The uid remembered for these credentials, if they were verified recently.
    std::optional<Recalled> recall(std::string_view name, std::string_view password);
    // The uid remembered for these credentials when no refresh is due; changes nothing.
    std::optional<std::int64_t> peek(std::string_view name, std::string_view password);
    void remember(std::string_view name, std::string_view password, std::int64_t uid);
    // Drops what is remembered for this name (its credentials no longer verify).
    void forget(std::string_view name);

  private:
    struct Entry {
        unsigned char tag[32];
        std::int64_t uid;
        Clock::time_point refreshFrom;
        Clock::time_point expires;
        bool refreshing;
    };
    void tagOf(std::string_view name, std::string_view password, unsigned char (&out)[32]) const;
    // Argon2id takes much memory; only a few run at once.
    void acquire();
    void release();

    unsigned long long opsLimit_;
    std::size_t memLimit_;
    std::chrono::seconds cacheFor_;
    std::function<Clock::time_point()> now_;
    unsigned char key_[32];
    std::shared_mutex mutex_;
    std::unordered_map<std::string, Entry> cache_;
    std::mutex slotsMutex_;
    std::condition_variable slotsFree_;
    int slots_;
};

}  // namespace tarn::server

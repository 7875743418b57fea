#pragma once
// Password hashing (Argon2id through libsodium) and the short-lived memory of verified logins.
// The memory holds a keyed hash of name and password under a key made at start-up, never the
// password itself, so that a request costs a hash and a lookup instead of a full Argon2id check.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarn::server {

class Passwords {
  public:
    // Zero limits mean libsodium's interactive level.
    Passwords(std::uint64_t opsLimit, std::uint64_t memLimit, int cacheSeconds);

    // The crypto_pwhash_str form of `password`, or nothing when hashing failed (out of memory).
    std::optional<std::string> hash(std::string_view password);
    bool verify(const std::string& stored, std::string_view password);

    // The uid remembered for these credentials, if they were verified recently.
    std::optional<std::int64_t> recall(std::string_view name, std::string_view password);
    void remember(std::string_view name, std::string_view password, std::int64_t uid);

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        unsigned char tag[32];
        std::int64_t uid;
        Clock::time_point expires;
    };
    void tagOf(std::string_view name, std::string_view password, unsigned char (&out)[32]) const;
    // Argon2id takes much memory; only a few run at once.
    void acquire();
    void release();

    unsigned long long opsLimit_;
    std::size_t memLimit_;
    std::chrono::seconds cacheFor_;
    unsigned char key_[32];
    std::shared_mutex mutex_;
    std::unordered_map<std::string, Entry> cache_;
    std::mutex slotsMutex_;
    std::condition_variable slotsFree_;
    int slots_;
};

}  // namespace tarn::server

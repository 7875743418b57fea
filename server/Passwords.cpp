/*
 * Hashes and checks passwords with Argon2id and keeps a short memory of logins that verified. A
 * request asks recall() or peek() first; on a miss, or when told to refresh, the caller runs
 * verify() and then stores the outcome with remember() or forget(). The memory is guarded by
 * mutex_, the count of running hashes by slotsMutex_, and the key is written only in the
 * constructor.
 */
#include "Passwords.h"

#include <sodium.h>

#include <stdexcept>
#include <thread>

namespace tarn::server {
namespace {
constexpr std::size_t kCacheCap = 200000;
// Upper bound of the refresh window: a 60 s memory is refreshed from second 45 (60 / 4 = 15), a
// 600 s one from second 570, since 150 is cut to 30.
constexpr std::chrono::seconds kRefreshWindow{30};
}  // namespace

Passwords::Passwords(std::uint64_t opsLimit, std::uint64_t memLimit, int cacheSeconds,
                     std::function<Clock::time_point()> now)
    : opsLimit_(opsLimit ? opsLimit : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      memLimit_(memLimit ? static_cast<std::size_t>(memLimit) : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      cacheFor_(cacheSeconds),
      now_(now ? std::move(now) : [] { return Clock::now(); }),
      slots_(static_cast<int>(std::max(2u, std::thread::hardware_concurrency()))) {
    // A negative result alone is failure; a repeated start returns 1. It must come before the
    // random key is drawn.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    randombytes_buf(key_, sizeof key_);
}

// Blocks until a slot is free. Code between acquire() and release() must neither return nor throw,
// or the slot is lost for good.
void Passwords::acquire() {
    std::unique_lock lock(slotsMutex_);
    slotsFree_.wait(lock, [&] { return slots_ > 0; });
    --slots_;
}

void Passwords::release() {
    std::lock_guard lock(slotsMutex_);
    ++slots_;
    slotsFree_.notify_one();
}

std::optional<std::string> Passwords::hash(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    acquire();
    // The string written carries its own salt and limits, so verify() needs neither and older
    // hashes still verify after the limits change.
    const int rc = crypto_pwhash_str(out, password.data(), password.size(), opsLimit_, memLimit_);
    release();
    if (rc != 0)
        return std::nullopt;
    return std::string(out);
}

bool Passwords::verify(const std::string& stored, std::string_view password) {
    // The size constant counts the closing zero, hence >=. Such strings are refused before a slot
    // is taken.
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    acquire();
    const int rc = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size());
    release();
    return rc == 0;
}

void Passwords::tagOf(std::string_view name, std::string_view password,
                      unsigned char (&out)[32]) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_, sizeof key_, sizeof out);
    // The length keeps the border between the two fields: without it "ab" with "c" and "a" with
    // "bc" would give the same tag.
    const std::uint64_t nameLength = name.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&nameLength),
                              sizeof nameLength);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(name.data()),
                              name.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                              password.size());
    crypto_generichash_final(&state, out, sizeof out);
}

std::optional<Passwords::Recalled> Passwords::recall(std::string_view name,
                                                     std::string_view password) {
    if (cacheFor_.count() == 0)
        return std::nullopt;
    unsigned char tag[32];
    tagOf(name, password, tag);
    const auto now = now_();
    {
        // The usual case needs only the shared lock, so requests do not wait for each other here.
        std::shared_lock lock(mutex_);
        auto found = cache_.find(std::string(name));
        if (found == cache_.end() || found->second.expires <= now)
            return std::nullopt;
        // A wrong password is a plain miss and leaves the entry alone, so it cannot push out the
        // remembered login.
        if (sodium_memcmp(found->second.tag, tag, sizeof tag) != 0)
            return std::nullopt;
        if (now < found->second.refreshFrom || found->second.refreshing)
            return Recalled{found->second.uid, false};
    }
    // Near the end: the first caller to get here takes the refresh on himself.
    std::unique_lock lock(mutex_);
    // The shared lock was given up in between, so the entry may have gone or changed and is looked
    // up and checked again.
    auto found = cache_.find(std::string(name));
    if (found == cache_.end() || found->second.expires <= now ||
        sodium_memcmp(found->second.tag, tag, sizeof tag) != 0)
        return std::nullopt;
    // Of several callers waiting for the exclusive lock, the first sees the flag unset and gets
    // the refresh. remember() clears the flag by replacing the entry; if that never happens, the
    // entry simply expires.
    const bool refresh = !found->second.refreshing;
    found->second.refreshing = true;
    return Recalled{found->second.uid, refresh};
}

std::optional<std::int64_t> Passwords::peek(std::string_view name, std::string_view password) {
    if (cacheFor_.count() == 0)
        return std::nullopt;
    unsigned char tag[32];
    tagOf(name, password, tag);
    const auto now = now_();
    std::shared_lock lock(mutex_);
    auto found = cache_.find(std::string(name));
    if (found == cache_.end() || found->second.expires <= now ||
        sodium_memcmp(found->second.tag, tag, sizeof tag) != 0)
        return std::nullopt;
    if (now >= found->second.refreshFrom && !found->second.refreshing)
        return std::nullopt;  // due for a refresh: recall() hands that to one caller
    return found->second.uid;
}

void Passwords::remember(std::string_view name, std::string_view password, std::int64_t uid) {
    if (cacheFor_.count() == 0)
        return;
    Entry entry{};
    tagOf(name, password, entry.tag);
    entry.uid = uid;
    const auto now = now_();
    entry.expires = now + cacheFor_;
    // The last quarter of the memory's life (at most 30 s) is left for one request to refresh it.
    entry.refreshFrom = entry.expires - std::min<Clock::duration>(cacheFor_ / 4, kRefreshWindow);
    entry.refreshing = false;
    std::unique_lock lock(mutex_);
    // Expired entries are swept out only when the map is full. If that frees nothing, the whole
    // map goes, which costs each player one full check.
    if (cache_.size() >= kCacheCap)
        std::erase_if(cache_, [&](const auto& item) { return item.second.expires < now; });
    if (cache_.size() >= kCacheCap)
        cache_.clear();
    // One entry per name: a newly verified password replaces the former one.
    cache_[std::string(name)] = entry;
}

void Passwords::forget(std::string_view name) {
    std::unique_lock lock(mutex_);
    cache_.erase(std::string(name));
}

}  // namespace tarn::server

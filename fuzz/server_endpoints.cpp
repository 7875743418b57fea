// Each endpoint's validation and rules against a scratch SQLite database: the first byte picks
// the endpoint, the rest is its form body. Two players exist from the start so that bodies that
// name them get past authentication into the rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <sodium.h>
#include <unistd.h>

#include "Config.h"
#include "Db.h"
#include "Game.h"
#include "Passwords.h"
#include "Schema.h"
#include "Scratch.h"
#include "Wire.h"

namespace {

using namespace tarn::server;

struct Service {
    Config config;
    std::unique_ptr<Pool> pool;
    std::unique_ptr<Passwords> passwords;
    std::unique_ptr<Game> game;

    Service() {
        const auto& dir = tarn::fuzz::scratchDir();
        config.database = (dir / "fuzz.db").string();
        std::filesystem::remove(config.database);
        config.clientKey = "TarnClientKey1";
        config.logLevel = LogLevel::Error;
        config.registerLimit = 1000000;
        setLogLevel(LogLevel::Error);
        pool = std::make_unique<Pool>(config.database, 1);
        migrate(*pool);
        // The cheapest hashing libsodium allows: the fuzzer is after the rules, not the hash.
        passwords = std::make_unique<Passwords>(crypto_pwhash_OPSLIMIT_MIN,
                                                crypto_pwhash_MEMLIMIT_MIN, 120);
        game = std::make_unique<Game>(config, *pool, *passwords);
        for (const auto& [name, password] : {std::pair{"alice", "secret1"}, {"bobby", "secret2"}}) {
            namespace form = tarn::protocol::form;
            game->handle(tarn::protocol::wireName(tarn::protocol::Endpoint::Register),
                         {{std::string(form::Register::name), name},
                          {std::string(form::Register::password), password},
                          {std::string(form::Register::game), std::string(tarn::protocol::kGameId)},
                          {std::string(form::Register::clientKey), config.clientKey}},
                         "127.0.0.1");
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service service;
    if (size == 0) {
        return 0;
    }
    const auto endpoints = tarn::protocol::endpoints();
    const std::string_view endpoint = endpoints[data[0] % endpoints.size()].wire;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto form = parseForm(body);
    if (!form) {
        return 0;
    }
    const std::string payload = service.game->handle(endpoint, *form, "127.0.0.1");
    // A reply is one XML text: whatever the payload, its document must escape it.
    (void)xmlReply(payload);
    return 0;
}

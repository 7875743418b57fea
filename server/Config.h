#pragma once
// Settings of tarn-server: built-in defaults, then an optional config file, then flags.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"

namespace tarn::server {

struct Config {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;
    std::string portFile;  // the bound port is written here once listening
    std::string database = "tarn.db";
    std::string clientKey;  // the client's compiled default unless set
    std::int64_t shieldSeconds = 600;
    std::int64_t grantSeconds = 1800;
    // Raid grants allowed to one player within a window; more are refused with "2".
    int grantLimit = 20;
    std::int64_t grantWindowSeconds = 60;
    // How often expired grants are settled and the rows no rule reads any more are deleted.
    int sweepSeconds = 60;
    int registerLimit = 5;
    std::int64_t registerWindowSeconds = 600;
    int videoLimitPerHour = 5;
    int loginFailuresBeforeDelay = 3;
    std::int64_t loginDelayMaxSeconds = 300;
    int tributePercentPerHour = 2;
    int tributeCapHours = 12;
    // Event-loop threads; each holds any number of connections. 0: half the cores, up to 16,
    // and one more that accepts.
    int threads = 0;
    // Threads running database work (the rules); 0: half the cores on SQLite, one per core on
    // PostgreSQL, at least 4, at most the connections.
    int workers = 0;
    // Requests waiting for a worker beyond this are answered 503 at once.
    int queueLimit = 4096;
    int keepAliveSeconds = 2;
    int headerSeconds = 10;  // a request's line and headers must arrive within this
    int bodySeconds = 10;    // and its body within this after them
    int connectionsPerAddress = 1024;
    // The rank list is the same for every player for a moment; it is read again after this.
    int rankCacheMilliseconds = 1000;
    // Several processes may listen on one port (SO_REUSEPORT); the kernel spreads connections.
    bool reusePort = false;
    // 0: 64 on SQLite (readers run side by side; a request waiting for a connection costs a
    // thread hand-over), 16 on PostgreSQL (several servers share its connection limit).
    int databaseConnections = 0;
    // On PostgreSQL, connections of each serving event loop for the reads it runs itself (a
    // login whose credentials are remembered); 0: every request goes to the workers.
    int loopDatabaseConnections = 2;
    std::string tlsCert;
    std::string tlsKey;
    // OpenSSL cipher list for TLS 1.2: forward secrecy (ECDHE, DHE) with AEAD ciphers only.
    // TLS 1.3 keeps OpenSSL's own suites, which all have both.
    std::string tlsCiphers =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
        "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
        "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
        "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
    std::uint64_t pwhashOpsLimit = 0;  // 0: libsodium's interactive level
    std::uint64_t pwhashMemLimit = 0;
    int credentialCacheSeconds = 120;
    LogLevel logLevel = LogLevel::Info;
    int seedIfEmpty = 0;

    enum class Command { Serve, Seed, Help };
    Command command = Command::Serve;
    int seedCount = 0;
};

// Fills `config` from the arguments (and the config file they name). On error returns the message.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Config& config);
std::string helpText();

}  // namespace tarn::server

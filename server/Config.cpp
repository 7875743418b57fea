/*
 * Builds the server's configuration from the command line and an optional config file. One table
 * of options holds each setting's name, its help text and the function that checks and stores its
 * value; flags, file lines and the help text all draw on it. parseArguments() reads config files
 * first and flags second, and both go through apply(), so a value is judged alike wherever it
 * comes from. Errors travel back as text in an optional, where an empty optional means success,
 * and the first error ends the parsing.
 */
#include "Config.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>

#ifndef TARN_DEFAULT_CLIENT_KEY
#error "TARN_DEFAULT_CLIENT_KEY must be set by the build (the client's compiled default key)"
#endif

namespace tarn::server {
namespace {

// Accepts text only if all of it is one number within min and max: "60s" stops at the 's' and
// fails, as do an empty text, a leading blank or plus sign and a number too large for the type.
// out is written only on success.
template <typename Int>
bool toInt(const std::string& text, Int& out, Int min, Int max) {
    Int value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max)
        return false;
    out = value;
    return true;
}

// One setting. The name carries no dashes, value is just the placeholder shown in the help, and
// set returns false to reject a text.
struct Option {
    const char* name;
    const char* value;
    const char* help;
    std::function<bool(Config&, const std::string&)> set;
};

// Splits at the last colon, so that an IPv6 host keeps its own: "[::1]:8080" gives host "::1" and
// port 8080. A text without a host, such as ":8080", is rejected.
bool setListen(Config& c, const std::string& v) {
    const auto colon = v.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = v.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The port is checked before the host is stored, so a bad address changes neither field.
    if (!toInt(v.substr(colon + 1), c.listenPort, 0, 65535))
        return false;
    c.listenHost = host;
    return true;
}

// The table is built on the first call and lives until the program ends, which lets findOption()
// hand out pointers into it. Its order is the order of the help text. A new setting needs only an
// entry here.
const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"listen", "HOST:PORT",
         "address to listen on (default 127.0.0.1:8080; port 0 picks a free one)", setListen},
        {"port-file", "PATH", "write the bound port to PATH once listening",
         [](Config& c, const std::string& v) {
             // The text settings store first and judge afterwards, so after an error config may
             // already hold the rejected value and should not be used.
             c.portFile = v;
             return !v.empty();
         }},
        {"db", "ADDRESS",
         "SQLite file (default tarn.db; also sqlite:PATH) or postgresql://... address",
         [](Config& c, const std::string& v) {
             // Only emptiness is checked here; whether the database can be opened is not known
             // until it is used.
             c.database = v;
             return !v.empty();
         }},
        {"client-key", "KEY",
         "client key the game client sends (default: the client's built-in key)",
         [](Config& c, const std::string& v) {
             c.clientKey = v;
             return !v.empty();
         }},
        {"shield-seconds", "N", "time a player raided successfully cannot be raided (default 600)",
         [](Config& c, const std::string& v) {
             // The type is spelled out because the bounds are plain ints and could not be deduced
             // together with a 64-bit field. The upper bound is 30 days, 2592000 seconds; 0 is
             // allowed.
             return toInt<std::int64_t>(v, c.shieldSeconds, 0, 86400 * 30);
         }},
        {"grant-seconds", "N", "time a granted raid can still be reported (default 1800)",
         [](Config& c, const std::string& v) {
             // Unlike the shield time this must be at least 1, and at most one day.
             return toInt<std::int64_t>(v, c.grantSeconds, 1, 86400);
         }},
        {"grant-limit", "N",
         "raid grants allowed to one player per grant window; more are refused (default 20)",
         [](Config& c, const std::string& v) { return toInt(v, c.grantLimit, 1, 1000000); }},
        {"grant-window-seconds", "N", "length of that window (default 60)",
         [](Config& c, const std::string& v) {
             return toInt<std::int64_t>(v, c.grantWindowSeconds, 1, 86400);
         }},
        {"sweep-seconds", "N",
         "how often expired grants are settled and rows no rule reads are deleted (default 60)",
         [](Config& c, const std::string& v) { return toInt(v, c.sweepSeconds, 1, 3600); }},
        {"register-limit", "N", "registrations allowed from one address per window (default 5)",
         [](Config& c, const std::string& v) { return toInt(v, c.registerLimit, 1, 1000000); }},
        {"register-window-seconds", "N", "length of that window (default 600)",
         [](Config& c, const std::string& v) {
             // At most seven days, 604800 seconds.
             return toInt<std::int64_t>(v, c.registerWindowSeconds, 1, 86400 * 7);
         }},
        {"video-limit", "N", "rewarded videos paid per player per hour (default 5)",
         [](Config& c, const std::string& v) { return toInt(v, c.videoLimitPerHour, 0, 1000000); }},
        {"login-failures", "N",
         "failed logins for one name before further attempts are delayed (default 3)",
         [](Config& c, const std::string& v) {
             return toInt(v, c.loginFailuresBeforeDelay, 1, 1000);
         }},
        {"login-delay-max-seconds", "N", "longest delay after repeated failed logins (default 300)",
         [](Config& c, const std::string& v) {
             return toInt<std::int64_t>(v, c.loginDelayMaxSeconds, 1, 86400);
         }},
        {"tribute-percent", "N", "percent of a brother's gold gathered per hour (default 2)",
         [](Config& c, const std::string& v) { return toInt(v, c.tributePercentPerHour, 0, 100); }},
        {"tribute-cap-hours", "N",
         "hours of tribute that can pile up before collection (default 12)",
         [](Config& c, const std::string& v) { return toInt(v, c.tributeCapHours, 0, 1000); }},
        {"threads", "N",
         "event-loop threads, each holding any number of connections (default: half the "
         "cores, at most 16, and one that accepts)",
         [](Config& c, const std::string& v) { return toInt(v, c.threads, 1, 64); }},
        {"workers", "N",
         "threads running database work (default: half the cores on SQLite, one per core on "
         "PostgreSQL, at least 4, at most the database connections)",
         [](Config& c, const std::string& v) { return toInt(v, c.workers, 1, 1024); }},
        {"queue-limit", "N",
         "requests waiting for a worker beyond this are answered 503 (default 4096)",
         [](Config& c, const std::string& v) { return toInt(v, c.queueLimit, 1, 1000000); }},
        {"keep-alive-seconds", "N",
         "an idle kept-alive connection is closed after this long (default 2)",
         [](Config& c, const std::string& v) { return toInt(v, c.keepAliveSeconds, 1, 300); }},
        {"header-seconds", "N", "time a request's line and headers may take to arrive (default 10)",
         [](Config& c, const std::string& v) { return toInt(v, c.headerSeconds, 1, 300); }},
        {"body-seconds", "N", "time a request's body may take after its headers (default 10)",
         [](Config& c, const std::string& v) { return toInt(v, c.bodySeconds, 1, 300); }},
        {"connections-per-address", "N", "open connections allowed from one address (default 1024)",
         [](Config& c, const std::string& v) {
             return toInt(v, c.connectionsPerAddress, 1, 1000000);
         }},
        {"rank-cache-ms", "N",
         "how long one reading of the rank list serves every player (default 1000; 0: never)",
         [](Config& c, const std::string& v) {
             return toInt(v, c.rankCacheMilliseconds, 0, 60000);
         }},
        {"reuse-port", "yes|no",
         "let several tarn-server processes listen on one port (default no)",
         [](Config& c, const std::string& v) {
             // Just these two exact words count; "Yes" or "true" is a bad value rather than a
             // silent no.
             if (v != "yes" && v != "no")
                 return false;
             c.reusePort = v == "yes";
             return true;
         }},
        {"db-connections", "N",
         "database connections (default 64 on SQLite, 16 on PostgreSQL, where several servers "
         "share the database's limit)",
         [](Config& c, const std::string& v) { return toInt(v, c.databaseConnections, 1, 1024); }},
        {"loop-db-connections", "N",
         "PostgreSQL connections of each event loop, for the logins it answers itself when the "
         "credentials are remembered (default 2; 0: the workers answer every request)",
         [](Config& c, const std::string& v) {
             return toInt(v, c.loopDatabaseConnections, 0, 64);
         }},
        {"tls-cert", "PATH", "PEM certificate; with --tls-key the service speaks HTTPS",
         [](Config& c, const std::string& v) {
             c.tlsCert = v;
             return !v.empty();
         }},
        {"tls-key", "PATH", "PEM private key for --tls-cert",
         [](Config& c, const std::string& v) {
             c.tlsKey = v;
             return !v.empty();
         }},
        {"tls-ciphers", "LIST",
         "OpenSSL cipher list for TLS 1.2 (default: ECDHE and DHE with AES-GCM or "
         "ChaCha20-Poly1305; TLS 1.3 suites are OpenSSL's own)",
         [](Config& c, const std::string& v) {
             c.tlsCiphers = v;
             return !v.empty();
         }},
        {"pwhash-opslimit", "N", "Argon2id operations limit (default: libsodium interactive)",
         [](Config& c, const std::string& v) {
             // Up to 1048576 operations. The field is unsigned, so a text with a minus sign fails
             // to parse instead of wrapping round to a huge number.
             return toInt<std::uint64_t>(v, c.pwhashOpsLimit, 1, 1u << 20);
         }},
        {"pwhash-memlimit", "BYTES", "Argon2id memory limit (default: libsodium interactive)",
         [](Config& c, const std::string& v) {
             // Counted in bytes, up to 16 GiB. The ull suffix matters, as shifting a 32-bit 1 by
             // 34 places would be undefined.
             return toInt<std::uint64_t>(v, c.pwhashMemLimit, 8192, 1ull << 34);
         }},
        {"credential-cache-seconds", "N",
         "how long a verified login is remembered in memory (default 120)",
         [](Config& c, const std::string& v) {
             return toInt(v, c.credentialCacheSeconds, 0, 3600);
         }},
        {"log-level", "LEVEL", "debug, info, warn or error (default info)",
         [](Config& c, const std::string& v) { return parseLogLevel(v, c.logLevel); }},
        {"seed-if-empty", "N",
         "on a database without players, create N opponents first (default 0)",
         [](Config& c, const std::string& v) { return toInt(v, c.seedIfEmpty, 0, 100000); }},
    };
    return table;
}

// Looks a setting up by its exact name, without dashes; nullptr means there is none. "config" and
// "help" are not in the table, so a config file can't name another config file.
const Option* findOption(const std::string& name) {
    for (const auto& option : options()) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// The one way into the table for both flags and file lines. where is put before the error:
// "tarn.conf:3: " for a file line gives "tarn.conf:3: bad value for threads: '0'", while flags
// pass an empty text.
std::optional<std::string> apply(Config& config, const std::string& name, const std::string& value,
                                 const std::string& where) {
    const Option* option = findOption(name);
    if (!option)
        return where + "unknown setting '" + name + "'";
    if (!option->set(config, value))
        return where + "bad value for " + name + ": '" + value + "'";
    return std::nullopt;
}

std::string trim(const std::string& s) {
    // The carriage return is included so that files with Windows line ends read the same.
    const auto begin = s.find_first_not_of(" \t\r");
    // A blank text has to leave here, since substr() would throw on a start of npos.
    if (begin == std::string::npos)
        return "";
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Applies the file line by line and stops at the first error; the lines before it have already
// taken effect. If a name occurs twice, the later line wins.
std::optional<std::string> readConfigFile(const std::string& path, Config& config) {
    std::ifstream in(path);
    if (!in)
        return "cannot read config file " + path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the file.
        ++number;
        // A '#' starts a comment anywhere in the line. There is no quoting, so a value containing
        // '#' can't be given in a file, only as a flag.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        line = trim(line);
        if (line.empty())
            continue;
        // Only the first '=' separates, so a value may contain more of them: "db = a=b" sets db to
        // "a=b".
        const auto eq = line.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (eq == std::string::npos)
            return where + "expected name = value";
        if (auto error = apply(config, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), where))
            return error;
    }
    return std::nullopt;
}

}  // namespace

// Goes through the arguments twice: once for config files alone, then for flags and the command
// word. config.command is set only for help and seed; otherwise it keeps the value it came with.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Config& config) {
    // Set before anything is read, so that both the file and a flag can replace it.
    config.clientKey = TARN_DEFAULT_CLIENT_KEY;
    // The config file comes first so that flags override it wherever they stand.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config" || args[i].starts_with("--config=")) {
            // Both "--config FILE" and "--config=FILE" are understood; 9 is the length of
            // "--config=". Several files are read in turn, later ones overriding earlier ones.
            std::string path = args[i] == "--config" ? (i + 1 < args.size() ? args[i + 1] : "")
                                                     : args[i].substr(9);
            if (path.empty())
                return "--config needs a file";
            if (auto error = readConfigFile(path, config))
                return error;
        }
    }
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help ends the parsing here, so arguments after it are not checked. A config file that
        // fails to load is still reported first, because the files have been read by now.
        if (arg == "--help" || arg == "-h") {
            config.command = Config::Command::Help;
            return std::nullopt;
        }
        if (!arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        // Takes "--name=value" and "--name value". The value is copied out before the name is cut
        // short, as both share one string.
        std::string name = arg.substr(2), value;
        const auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else {
            if (i + 1 >= args.size())
                return "--" + name + " needs a value";
            // The next argument is taken whatever it looks like, even if it starts with dashes,
            // and the increment keeps the loop from seeing it again.
            value = args[++i];
        }
        // Already read in the first pass. Skipping it only after its value was consumed keeps the
        // path from being taken for a command.
        if (name == "config")
            continue;
        if (auto error = apply(config, name, value, ""))
            return error;
    }
    if (positional.empty())
        return std::nullopt;
    if (positional[0] == "seed") {
        // The size is tested first, so positional[1] is read only if it exists. The count must be
        // a whole number from 1 to 100000.
        if (positional.size() != 2 || !toInt(positional[1], config.seedCount, 1, 100000)) {
            return "usage: tarn-server [settings] seed N   (N from 1 to 100000)";
        }
        config.command = Config::Command::Seed;
        return std::nullopt;
    }
    if (positional[0] == "serve" && positional.size() == 1)
        return std::nullopt;
    return "unexpected argument '" + positional[0] + "' (see --help)";
}

// The lines for --config and --help are written by hand because they have no table entry; their
// text starts in the same column as the others.
std::string helpText() {
    std::ostringstream out;
    out << "tarn-server: the game's web service\n\n"
           "usage: tarn-server [settings]            serve the game (default)\n"
           "       tarn-server [settings] seed N     create N opponents to raid, then exit\n\n"
           "settings (flags; the same names, without '--', in a config file as 'name = value'):\n"
           "  --config PATH                 read settings from PATH; flags override them\n";
    for (const auto& option : options()) {
        std::string left = std::string("  --") + option.name + " " + option.value;
        // Pads the left part to 32 characters: "  --listen HOST:PORT" has 20 and gets 12 blanks. A
        // longer one gets a single blank, so name and text never run together.
        if (left.size() < 32)
            left.resize(32, ' ');
        else
            left += ' ';
        out << left << option.help << '\n';
    }
    out << "  --help                        show this text\n\n"
           "SIGINT or SIGTERM stops the service after the requests under way are answered.\n";
    return out.str();
}

}  // namespace tarn::server

/*
 * Runs the programs the tests depend on and talks to them: one throwaway PostgreSQL cluster per
 * test process, and tarn-server processes reached over HTTP on the loopback address. spawn starts
 * each child; runProgram also waits for it, while ServerProcess keeps the pid and learns its port
 * from a file the server writes. A request goes from post through formBody to raw, which also cuts
 * the payload out of the reply. Directories, cluster and servers belong to objects whose
 * destructors stop or remove them.
 */
#include "Harness.h"

#include <fcntl.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarn::test {
namespace fs = std::filesystem;

std::string urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: isalnum is undefined for negative values, and the shift below has
    // to give an index from 0 to 15. Byte 0xE9 splits into 14 and 9 and becomes %E9; a space
    // becomes %20, not a plus sign.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string formBody(const Fields& fields) {
    std::string body;
    for (const auto& [key, value] : fields) {
        // After the first pair the body holds at least an equals sign, so this test works even
        // when the first key and value are empty.
        if (!body.empty())
            body += '&';
        body += urlEncode(key) + "=" + urlEncode(value);
    }
    return body;
}

// Returns the text between the marker that ends the opening tag and the first closing string tag
// after it. An empty result can mean a missing tag as well as an empty payload, and escaped
// characters are not decoded.
std::string payloadOf(const std::string& reply) {
    const std::string marker = "com/\">";
    const auto at = reply.find(marker);
    if (at == std::string::npos)
        return "";
    const auto start = at + marker.size();
    const auto end = reply.find("</string>", start);
    if (end == std::string::npos)
        return "";
    return reply.substr(start, end - start);
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, which
    // afterwards holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "tarn-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, as a destructor must not
    // throw.
    fs::remove_all(path_, ec);
}

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& output) {
    // Everything the child needs is built before fork: other threads may hold the allocator.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Appending keeps the output of earlier runs that used the same file. If the open fails, the
    // child goes on writing to the inherited output.
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0)
        dup2(null, 0);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 is the shell's code for a command that was not found.
    _exit(127);
}

// Folds both kinds of ending into one number as a shell does: exit code 3 gives 3, death by
// SIGKILL (9) gives 137. -1 means the wait itself failed.
int waitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string findPostgresBin() {
    // The environment variable wins and is not checked for existence; otherwise the first version
    // in the list that has initdb is used, 15 before newer ones.
    if (const char* env = std::getenv("TARN_PG_BIN"))
        return env;
    for (const char* version : {"15", "16", "17", "14", "13"}) {
        const std::string dir = std::string("/usr/lib/postgresql/") + version + "/bin";
        if (fs::exists(dir + "/initdb"))
            return dir;
    }
    throw std::runtime_error(
        "PostgreSQL server binaries not found (install postgresql via scripts/setup)");
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, const std::string& output) {
    return waitFor(spawn(argv, output));
}

Postgres& Postgres::instance() {
    // Built on first use, so a run that asks for no PostgreSQL database starts no cluster. The
    // destructor stops it at normal program exit.
    static Postgres pg;
    return pg;
}

Postgres::Postgres() {
    const std::string bin = findPostgresBin();
    // Unix socket paths are limited to about 100 bytes, and the socket lives in this directory, so
    // the prefix has to stay short.
    std::string pattern = "/tmp/tarn-pg-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    socketDir_ = dir_;
    if (geteuid() == 0) {
        // PostgreSQL will not run as root: hand the directory to the postgres system user.
        const passwd* owner = getpwnam("postgres");
        if (!owner)
            throw std::runtime_error(
                "running as root but there is no 'postgres' user to run PostgreSQL");
        if (chown(dir_.c_str(), owner->pw_uid, owner->pw_gid) != 0)
            throw std::runtime_error("chown failed");
        // Put in front of each PostgreSQL command from here on; when not root it stays empty and
        // the commands run directly.
        asOwner_ = {"runuser", "-u", "postgres", "--"};
    }
    auto command = [&](std::vector<std::string> args) {
        std::vector<std::string> full = asOwner_;
        full.insert(full.end(), args.begin(), args.end());
        return full;
    };
    const std::string data = dir_ + "/data";
    if (runProgram(command({bin + "/initdb", "-D", data, "-U", "postgres", "--auth=trust", "-E",
                            "UTF8", "--no-sync", "--no-instructions"}),
                   dir_ + "/initdb.log") != 0) {
        throw std::runtime_error("initdb failed, see " + dir_ + "/initdb.log");
    }
    start();
}

void Postgres::start() {
    std::vector<std::string> full = asOwner_;
    // pg_ctl takes the server options as one string. The empty listen_addresses leaves just the
    // Unix socket, so no TCP port can clash, and the settings that are off give up crash safety
    // for speed, which a throwaway cluster can afford.
    const std::string options = "-k " + socketDir_ +
                                " -c listen_addresses= -c fsync=off -c synchronous_commit=off"
                                " -c full_page_writes=off -c max_connections=400";
    for (const auto& a :
         {findPostgresBin() + "/pg_ctl", std::string("-D"), dir_ + "/data", std::string("-l"),
          dir_ + "/pg.log", std::string("-w"), std::string("-o"), options, std::string("start")}) {
        full.push_back(a);
    }
    if (runProgram(full, dir_ + "/pg_ctl.log") != 0)
        throw std::runtime_error("pg_ctl start failed, see " + dir_ + "/pg.log");
}

// Fast mode drops the open connections and shuts down cleanly, and the data directory stays, so
// start can bring the same databases back.
void Postgres::stop() {
    std::vector<std::string> full = asOwner_;
    for (const auto& a :
         {findPostgresBin() + "/pg_ctl", std::string("-D"), dir_ + "/data", std::string("-m"),
          std::string("fast"), std::string("-w"), std::string("stop")}) {
        full.push_back(a);
    }
    if (runProgram(full, dir_ + "/pg_ctl.log") != 0)
        throw std::runtime_error("pg_ctl stop failed, see " + dir_ + "/pg.log");
}

Postgres::~Postgres() {
    const std::string bin = findPostgresBin();
    std::vector<std::string> stop = asOwner_;
    // Immediate mode skips the clean shutdown, which costs nothing because the data is deleted
    // right after.
    for (const auto& a : {bin + "/pg_ctl", std::string("-D"), dir_ + "/data", std::string("-m"),
                          std::string("immediate"), std::string("-w"), std::string("stop")}) {
        stop.push_back(a);
    }
    runProgram(stop);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string Postgres::newDatabase() {
    // The name joins process id and counter: pid 4321 with counter 2 gives tarn_4321_2.
    const std::string name = "tarn_" + std::to_string(getpid()) + "_" + std::to_string(next_++);
    const std::string admin = "postgresql://postgres@/postgres?host=" + socketDir_;
    PGconn* conn = PQconnectdb(admin.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // libpq owns the message text and frees it with the connection, so it is copied before
        // PQfinish.
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test PostgreSQL: " + message);
    }
    PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    std::string message = PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error("CREATE DATABASE failed: " + message);
    return "postgresql://postgres@/" + name + "?host=" + socketDir_;
}

std::string serverBinary() {
    return TARN_SERVER_BIN;
}

ServerProcess::ServerProcess(const std::string& database, std::vector<std::string> extra,
                             std::vector<std::string> wrapper) {
    log_ = dir_.file("server.log");
    const std::string portFile = dir_.file("port");
    // The wrapper comes first and so becomes the program that is run, with the server's command
    // line as its arguments; pid_ is then the wrapper's.
    std::vector<std::string> argv = std::move(wrapper);
    // Port 0 lets the system choose a free port, so servers can run side by side; the port file
    // tells which one it was.
    for (const auto& a : std::vector<std::string>{
             serverBinary(), "--listen", "127.0.0.1:0", "--port-file", portFile, "--db", database,
             "--pwhash-opslimit", "1", "--pwhash-memlimit", "8192", "--register-limit", "100000",
             "--threads", "2", "--db-connections", "8"}) {
        argv.push_back(a);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = spawn(argv, log_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its pid may be reused and must not be signalled
            // again.
            pid_ = -1;
            throw std::runtime_error("tarn-server exited at start:\n" + log());
        }
        std::ifstream in(portFile);
        // Extraction fails while the file is missing or empty, and the loop then tries again after
        // 5 ms.
        if (in >> port_ && port_ > 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The destructor does not run when a constructor throws, so the child has to be killed and
    // reaped here.
    killHard();
    throw std::runtime_error("tarn-server did not start listening:\n" + log());
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0)
        terminate();
}

std::string ServerProcess::log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the exit code, or 143 (128 + 15) if SIGTERM itself ended the process. A second call, or
// one after killHard, returns -1.
int ServerProcess::terminate() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    const int status = waitFor(pid_);
    pid_ = -1;
    return status;
}

void ServerProcess::killHard() {
    if (pid_ <= 0)
        return;
    // SIGKILL cannot be caught, so the server gets no chance to run shutdown code.
    kill(pid_, SIGKILL);
    waitFor(pid_);
    pid_ = -1;
}

Reply ServerProcess::raw(const std::string& method, const std::string& path,
                         const std::string& body, const std::string& contentType) const {
    // A new client for each call means that calls share no connection.
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(30, 0);
    auto send = [&]() -> httplib::Result {
        if (method == "POST")
            return client.Post(path.c_str(), body, contentType.c_str());
        if (method == "GET")
            return client.Get(path.c_str());
        if (method == "PUT")
            return client.Put(path.c_str(), body, contentType.c_str());
        // Any method other than POST, GET and PUT ends up here as a DELETE.
        return client.Delete(path.c_str());
    };
    const httplib::Result result = send();
    Reply reply;
    // With no response, for example after a timeout, the caller gets a default Reply and no
    // exception.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.contentType = result->get_header_value("Content-Type");
    reply.payload = payloadOf(reply.body);
    return reply;
}

Reply ServerProcess::post(const std::string& endpoint, const Fields& fields) const {
    return raw("POST", "/ODBBaFaLiya.asmx/" + endpoint, formBody(fields));
}

}  // namespace tarn::test

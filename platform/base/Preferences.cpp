/*
 * Holds key-value settings as a JSON object in memory and mirrors them to one file. The
 * constructor reads the file once; after that, getters use only the memory copy, while setters
 * change it and then rewrite the whole file through save(). Saving goes through a temporary file
 * that replaces the old one only once its bytes are flushed. Problems on either path pass through
 * report(), which keeps the last message and logs it if there is a log.
 */
#include "platform/base/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/base/Log.h"

namespace tarn {

namespace fs = std::filesystem;

namespace {

// Reads errno as it stands, so call it straight after the failing call, before another library
// call can change it.
std::string errnoText() {
    return std::strerror(errno);
}

// Writes all of data to fd; false on any error.
bool writeAll(int fd, const std::string& data) {
    // write() may accept fewer bytes than asked, so the loop resumes at the first unwritten byte:
    // with 10 bytes and a first result of 4, the next call starts at offset 4 with 6 left. A
    // signal interruption (EINTR) is retried without moving.
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// After a rename the folder entry itself must reach the disk too.
void syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: when the folder cannot be opened the sync is skipped and save() still succeeds,
    // since the rename has already happened.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

fs::path Preferences::defaultDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as the base-directory convention says.
    if (config != nullptr && config[0] == '/') {
        return fs::path(config) / "tarn";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && home[0] != '\0' ? home : ".") / ".config" / "tarn";
}

fs::path Preferences::defaultFile() {
    return defaultDirectory() / "prefs.json";
}

Preferences::Preferences(fs::path file, Log* log) : file_(std::move(file)), log_(log) {
    load();
}

void Preferences::report(const std::string& message) {
    lastError_ = message;
    if (log_ != nullptr) {
        log_->error(message);
    }
}

void Preferences::load() {
    std::error_code ec;
    // With the error_code form nothing is thrown, and false covers two cases: the file is absent
    // (ec clear, silent) or the lookup itself failed (ec set, reported).
    if (!fs::exists(file_, ec)) {
        if (ec) {
            report("preferences: cannot look for " + file_.string() + ": " + ec.message() +
                   "; starting empty");
        }
        return;  // first run
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        report("preferences: cannot read " + file_.string() + ": " + errnoText() +
               "; starting empty");
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The false argument turns exceptions off, so bad syntax comes back as a discarded value.
    // Valid JSON that is not an object, such as [1, 2], is turned away too, since the keyed access
    // in the other methods needs an object.
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        fs::path aside = file_;
        aside += ".corrupt";
        // ec receives the outcome of this rename, and the report below words its ending by it.
        fs::rename(file_, aside, ec);
        report("preferences: " + file_.string() + " is not a JSON object; starting empty" +
               (ec ? " (could not move it aside: " + ec.message() + ")"
                   : " (kept as " + aside.string() + ")"));
        return;
    }
    values_ = std::move(parsed);
}

bool Preferences::save() {
    const fs::path dir = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        report("preferences: cannot create " + dir.string() + ": " + ec.message());
        return false;
    }
    // The temporary file sits in the target's own folder because rename() cannot cross file
    // systems. mkstemp() fills in the XXXXXX within this string, so temp afterwards holds the real
    // name used by the rename and the unlink.
    std::string temp = (dir / (file_.filename().string() + ".tmp.XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        report("preferences: cannot create a temporary file in " + dir.string() + ": " +
               errnoText());
        return false;
    }
    // Text that is not UTF-8 cannot be stored in JSON; such bytes become U+FFFD rather than fail.
    const std::string data =
        values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // The flush must come before the rename; otherwise a crash could leave the new name pointing
    // at data that never reached the disk.
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    // Saved now because close() may overwrite errno before the message is built.
    const std::string writeError = written ? std::string() : errnoText();
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file_.c_str()) != 0) {
        report("preferences: cannot write " + file_.string() + ": " +
               (written ? errnoText() : writeError));
        ::unlink(temp.c_str());
        return false;
    }
    syncDirectory(dir);
    lastError_.clear();
    return true;
}

bool Preferences::hasKey(std::string_view key) const {
    return values_.contains(key);
}

std::string Preferences::getString(std::string_view key, std::string_view fallback) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) {
        return std::string(fallback);
    }
    return it->get<std::string>();
}

int Preferences::getInt(std::string_view key, int fallback) const {
    const auto it = values_.find(key);
    // Only numbers stored as integers count: 3 is returned, while 3.0 is a float in JSON terms and
    // gives the fallback. getFloat() accepts both.
    if (it == values_.end() || !it->is_number_integer()) {
        return fallback;
    }
    return it->get<int>();
}

float Preferences::getFloat(std::string_view key, float fallback) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) {
        return fallback;
    }
    return it->get<float>();
}

bool Preferences::setString(std::string_view key, std::string_view value) {
    values_[std::string(key)] = std::string(value);
    return save();
}

bool Preferences::setInt(std::string_view key, int value) {
    values_[std::string(key)] = value;
    return save();
}

bool Preferences::setFloat(std::string_view key, float value) {
    // The float is widened to the double that JSON numbers use, so 0.1f appears in the file as
    // about 0.10000000149 and narrows back to the same float when read.
    values_[std::string(key)] = value;
    return save();
}

bool Preferences::deleteKey(std::string_view key) {
    const auto it = values_.find(key);
    // Deleting an absent key counts as success and does not touch the file.
    if (it == values_.end()) {
        return true;
    }
    values_.erase(it);
    return save();
}

bool Preferences::deleteAll() {
    values_ = nlohmann::json::object();
    return save();
}

}  // namespace tarn

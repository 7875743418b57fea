/*
 * Turns resource names into files below one assets folder. Text is read afresh on each call, while
 * clips are looked up once and then shared from a cache keyed by the requested path. A clip's
 * record holds its name, file and length but no samples; the length comes from walking the chunks
 * of a WAV header.
 */
#include "platform/base/Resources.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tarn {
namespace {

// Least significant byte first: 24 08 00 00 (hex) gives 0x0824, or 2084. The top byte is widened
// to unsigned before shifting so that it cannot run into a sign bit.
std::uint32_t readLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Length of a RIFF/WAVE file from its fmt and data chunks; 0 when it cannot be read.
double wavSeconds(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return 0;
    }
    std::uint32_t byteRate = 0;
    unsigned char chunk[8];
    // Each chunk is a 4-byte tag and a 4-byte size followed by that many bytes. Unknown chunks are
    // skipped until "data" is met, and running out of file ends the loop with 0.
    while (in.read(reinterpret_cast<char*>(chunk), 8)) {
        const std::uint32_t size = readLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            in.read(reinterpret_cast<char*>(fmt), 16);
            byteRate = readLe32(fmt + 8);
            // Skips what is left of the chunk beyond the 16 bytes read. Chunks are padded to an
            // even length, so a size of 18 skips 2 bytes and a size of 19 skips 3 plus 1 of
            // padding.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Data size over bytes per second: 176400 bytes at 88200 per second last 2 seconds. If
            // no usable fmt chunk came first, the rate is still 0 and so is the result.
            return byteRate ? static_cast<double>(size) / byteRate : 0;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return 0;
}

}  // namespace

Resources::Resources(std::filesystem::path assetsDir) : assetsDir_(std::move(assetsDir)) {}

std::optional<std::string> Resources::text(const std::string& name) const {
    // Two dots anywhere refuse the name, even inside a word such as "a..b".
    if (name.empty() || name.find("..") != std::string::npos) {
        return std::nullopt;
    }
    std::ifstream in(assetsDir_ / "text" / (name + ".txt"), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::shared_ptr<const AudioClip> Resources::clip(const std::string& path) {
    if (const auto it = clips_.find(path); it != clips_.end()) {
        return it->second;
    }
    if (path.empty() || path.find("..") != std::string::npos) {
        return nullptr;
    }
    // A .wav wins over an .ogg of the same name. An .ogg has no RIFF header, so its seconds stay
    // 0. Misses are not cached, so a file added later can still be found.
    for (const char* extension : {".wav", ".ogg"}) {
        const auto file = assetsDir_ / (path + extension);
        if (std::filesystem::is_regular_file(file)) {
            auto clip = std::make_shared<AudioClip>();
            clip->name = std::filesystem::path(path).filename().string();
            clip->file = file;
            clip->seconds = wavSeconds(file);
            clips_[path] = clip;
            return clip;
        }
    }
    return nullptr;
}

std::filesystem::path Resources::scenePath(const std::string& sceneName) const {
    return assetsDir_ / "scenes" / (sceneName + ".json");
}

std::filesystem::path Resources::defaultAssetsDir() {
    if (const char* env = std::getenv("TARN_ASSETS"); env && *env) {
        return env;
    }
    char buffer[4096];
    // readlink() does not terminate its result, so one byte of the buffer is held back for the
    // zero.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = '\0';
        const auto exe = std::filesystem::path(buffer).parent_path();
        // Tries the installed layout first (for an executable in bin, the sibling share folder),
        // then an assets folder beside the executable.
        for (const auto& candidate : {exe / "../share/tarn/assets", exe / "assets"}) {
            if (std::filesystem::is_directory(candidate)) {
                return std::filesystem::weakly_canonical(candidate);
            }
        }
    }
    return TARN_SOURCE_ASSETS;
}

}  // namespace tarn

// The scene loader: any bytes as a scene file, checked, and when accepted built and run for two
// frames with the game's classes. The scene may include the game's own parts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "FuzzEngine.h"
#include "Scratch.h"

namespace {

std::filesystem::path fuzzAssets() {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(TARN_SOURCE_DIR) / "assets";
    const fs::path dir = tarn::fuzz::scratchDir() / "assets";
    fs::create_directories(dir / "scenes");
    for (const char* linked : {"text", "Audio"}) {
        if (!fs::exists(dir / linked)) {
            fs::create_directory_symlink(source / linked, dir / linked);
        }
    }
    if (!fs::exists(dir / "scenes" / "parts")) {
        fs::create_directory_symlink(source / "scenes" / "parts", dir / "scenes" / "parts");
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path assets = fuzzAssets();
    static auto engine = tarn::fuzz::makeEngine(assets);
    {
        std::ofstream out(assets / "scenes" / "Fuzz.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto load = engine->scenes().loadAsync("Fuzz");
    if (load->error().empty()) {
        engine->runFrames(2);  // the switch, then the scene's first steps
    }
    engine->log().takeLines();
    return 0;
}

// The settings file loader: any bytes as settings.json.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Scratch.h"
#include "platform/base/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The path is worked out on the first input and reused, so each input overwrites the same
    // scratch file.
    static const auto file = tarn::fuzz::scratchDir() / "settings.json";
    {
        // The inner scope closes the stream before the load reads the file, and truncation drops
        // the tail of a longer earlier input.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    std::vector<std::string> warnings;
    const auto settings = tarn::Settings::load(file, error, &warnings);
    if (!settings && error.empty()) {
        __builtin_trap();  // a refusal must say why
    }
    return 0;
}

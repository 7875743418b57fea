#pragma once

// A scratch folder for one fuzzing process, under $TMPDIR (scripts/fuzz gives each run a folder
// of its own and removes it afterwards: libFuzzer ends a process without running exit handlers).

#include <filesystem>
#include <string>

#include <unistd.h>

namespace tarn::fuzz {

inline const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        const auto made = std::filesystem::temp_directory_path() /
                          ("tarn-fuzz-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(made);
        return made;
    }();
    return dir;
}

}  // namespace tarn::fuzz

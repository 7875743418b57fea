#pragma once

// A headless game engine for the fuzz targets: the game's classes registered, assets from the
// source tree (or a folder that links to them), no Secret Service and no reachable game server.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Game.h"
#include "platform/base/SecretStore.h"
#include "platform/scene/Engine.h"
#include "tests/support/MemorySecrets.h"

namespace tarn::fuzz {

inline std::unique_ptr<Engine> makeEngine(const std::filesystem::path& assets) {
    EngineOptions options;
    options.assetsDir = assets;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-fuzz-prefs.json";
    options.secrets = std::make_unique<tarn::testing::MemorySecrets>();
    options.settings.serverBase = "http://127.0.0.1:9";  // the discard port: nothing answers
    auto engine = std::make_unique<Engine>(std::move(options));
    registerGame(*engine);
    return engine;
}

}  // namespace tarn::fuzz

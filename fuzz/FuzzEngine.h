#pragma once

// A headless game engine for the fuzz targets: the game's classes registered, assets from the
// source tree (or a folder that links to them), no Secret Service and no reachable game server.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Game.h"
#include "platform/Engine.h"
#include "platform/SecretStore.h"

namespace tarn::fuzz {

class MemorySecrets : public SecretStore {
  public:
    bool available() override { return true; }
    bool store(const std::string& key, const std::string& value) override {
        values_[key] = value;
        return true;
    }
    std::optional<std::string> lookup(const std::string& key) override {
        const auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    bool remove(const std::string& key) override {
        values_.erase(key);
        return true;
    }

  private:
    std::map<std::string, std::string> values_;
};

inline std::unique_ptr<Engine> makeEngine(const std::filesystem::path& assets) {
    EngineOptions options;
    options.assetsDir = assets;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-fuzz-prefs.json";
    options.secrets = std::make_unique<MemorySecrets>();
    options.settings.serverBase = "http://127.0.0.1:9";  // the discard port: nothing answers
    auto engine = std::make_unique<Engine>(std::move(options));
    registerGame(*engine);
    return engine;
}

}  // namespace tarn::fuzz

#pragma once

// Secrets kept in memory, for engines that are not about the Secret Service (suites that only
// need the login screen to start, the desktop tests, the fuzz targets).

#include <map>
#include <optional>
#include <string>

#include "platform/base/SecretStore.h"

namespace tarn::testing {

class MemorySecrets final : public SecretStore {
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

}  // namespace tarn::testing

#pragma once

// Protected storage for secrets behind a small interface; the desktop's Secret Service is its
// one backend.

#include <memory>
#include <optional>
#include <string>

namespace tarn {

class Log;

// Where the client keeps secrets (passwords, tokens). The desktop's Secret Service is the only
// product backend: when it cannot be reached the store says so and keeps nothing, rather than
// writing a secret anywhere else.
class SecretStore {
  public:
    virtual ~SecretStore();

    // Whether a service answers now (this asks it).
    virtual bool available() = 0;
    // Keeps value under key, replacing an earlier one; false when it could not be kept.
    virtual bool store(const std::string& key, const std::string& value) = 0;
    // The value under key; nothing when absent or when the service cannot be reached.
    virtual std::optional<std::string> lookup(const std::string& key) = 0;
    // Forgets key; true also when there was nothing under it, false when the service failed.
    virtual bool remove(const std::string& key) = 0;

    // Why the last call failed (never holds a secret); empty after a success.
    const std::string& lastError() const { return lastError_; }

  protected:
    std::string lastError_;
};

// The Secret Service over the D-Bus session bus (libsecret), items under the schema
// "org.tarn.Secret" with the attributes application and key. Failures are logged when a log is
// given.
std::unique_ptr<SecretStore> makeSecretServiceStore(std::string application = "tarn",
                                                    Log* log = nullptr);

}  // namespace tarn

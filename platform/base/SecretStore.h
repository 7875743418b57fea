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
    // Whether the last call failed because no service could be reached at all (rather than
    // because the service refused): callers need not report that again.
    bool unreachable() const { return unreachable_; }

  protected:
    std::string lastError_;
    bool unreachable_ = false;
};

// The Secret Service over the D-Bus session bus (libsecret), items under the schema
// "org.tarn.Secret" with the attributes application and key. Failures are logged when a log is
// given: a service that cannot be reached is an informational line, once until it answers again
// (a machine without a desktop session has none, and that is no fault). Without a session bus
// it asks nothing, so that no bus daemon is launched on the client's behalf.
// Whether this session has a D-Bus session bus to ask: an address in DBUS_SESSION_BUS_ADDRESS
// (other than "disabled:"), or the bus socket in $XDG_RUNTIME_DIR. Without one, D-Bus libraries
// launch a bus daemon of their own on X11 (dbus-launch), which then outlives the client.
bool hasSessionBus();

std::unique_ptr<SecretStore> makeSecretServiceStore(std::string application = "tarn",
                                                    Log* log = nullptr);

}  // namespace tarn

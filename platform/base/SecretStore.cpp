/*
 * Stores, finds and removes secrets through the desktop's Secret Service, using blocking libsecret
 * calls. Each operation first obtains a service reference from connect(), then addresses its item
 * by a pair of attributes, application and key, and releases the libsecret objects it took before
 * returning. Outcomes meet in three helpers, succeeded(), fail() and unreachableNow(), which keep
 * lastError_ and unreachable_ in step with the latest call.
 */
#include "platform/base/SecretStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/base/Log.h"

namespace tarn {

SecretStore::~SecretStore() = default;

namespace {

constexpr const char* kSchemaName = "org.tarn.Secret";

// Takes ownership of a GError and gives its message.
std::string takeMessage(GError* error) {
    // The text is copied before the error is freed. A null error is accepted and reads as "unknown
    // error".
    std::string message = error != nullptr && error->message != nullptr ? error->message : "";
    if (error != nullptr) {
        g_error_free(error);
    }
    return message.empty() ? "unknown error" : message;
}

// Goes through SecretService directly, never through the password helpers: those may pick
// libsecret's local file backend, and a secret must not end up in a file of ours.
class SecretServiceStore final : public SecretStore {
  public:
    // The attribute names declared in the schema must match those that attributesFor() inserts,
    // since libsecret checks the table against the schema.
    SecretServiceStore(std::string application, Log* log)
        : application_(std::move(application)),
          log_(log),
          schema_(secret_schema_new(kSchemaName, SECRET_SCHEMA_NONE, "application",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, "key",
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)) {}

    ~SecretServiceStore() override { secret_schema_unref(schema_); }

    // The destructor gives up one schema reference, so a copied object would release the same
    // reference twice.
    SecretServiceStore(const SecretServiceStore&) = delete;
    SecretServiceStore& operator=(const SecretServiceStore&) = delete;

    bool available() override {
        SecretService* service = connect("check");
        if (service == nullptr) {
            return false;
        }
        // Only the answer matters here, so the reference from connect() is dropped at once.
        g_object_unref(service);
        succeeded();
        return true;
    }

    bool store(const std::string& key, const std::string& value) override {
        SecretService* service = connect("store");
        if (service == nullptr) {
            return false;
        }
        GHashTable* attributes = attributesFor(key);
        // The length is passed explicitly, so a value with zero bytes inside is kept whole.
        // lookup() likewise builds its string from the returned length.
        SecretValue* secret =
            secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        // The label is readable by whoever lists the keyring, so it carries the application and
        // key but not the value.
        const std::string label = application_ + ": " + key;
        GError* error = nullptr;
        const gboolean ok =
            secret_service_store_sync(service, schema_, attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), secret, nullptr, &error);
        // Released before the result is tested, so that success and failure both leave nothing
        // held.
        secret_value_unref(secret);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        if (!ok) {
            return fail("cannot store \"" + key + "\": " + takeMessage(error));
        }
        succeeded();
        return true;
    }

    std::optional<std::string> lookup(const std::string& key) override {
        SecretService* service = connect("look up");
        if (service == nullptr) {
            return std::nullopt;
        }
        GHashTable* attributes = attributesFor(key);
        GError* error = nullptr;
        SecretValue* secret =
            secret_service_lookup_sync(service, schema_, attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        // A null secret alone does not tell failure from absence, so the error is tested first.
        // With no error, null means nothing is stored under the key, which counts as a successful
        // call with an empty result.
        if (error != nullptr) {
            fail("cannot look up \"" + key + "\": " + takeMessage(error));
            return std::nullopt;
        }
        succeeded();
        if (secret == nullptr) {
            return std::nullopt;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        std::string value(bytes, length);
        secret_value_unref(secret);
        return value;
    }

    bool remove(const std::string& key) override {
        SecretService* service = connect("remove");
        if (service == nullptr) {
            return false;
        }
        GHashTable* attributes = attributesFor(key);
        GError* error = nullptr;
        // The returned flag is left unused because it is also false when no item matched; only a
        // set error means failure.
        secret_service_clear_sync(service, schema_, attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        if (error != nullptr) {
            return fail("cannot remove \"" + key + "\": " + takeMessage(error));
        }
        succeeded();
        return true;
    }

  private:
    // A reference to the service with an open session, or null (and the reason recorded).
    SecretService* connect(const char* action) {
        // Checked before the first libsecret call, since connecting without a bus could start a
        // bus daemon.
        if (!hasSessionBus()) {
            unreachableNow(action, "no session bus in this session");
            return nullptr;
        }
        GError* error = nullptr;
        // Opening the session here readies the encoding in which secrets travel, so the callers
        // can transfer them straight away. The caller owns the returned reference.
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (service == nullptr) {
            unreachableNow(action, takeMessage(error));
        }
        return service;
    }

    void unreachableNow(const char* action, const std::string& reason) {
        lastError_ = std::string("secret store: no Secret Service reachable (") + action +
                     " refused, nothing kept): " + reason;
        unreachable_ = true;
        // Logged once per outage: five failed calls in a row set lastError_ five times but write
        // one line. succeeded() arms the message again.
        if (log_ != nullptr && !reportedUnreachable_) {
            log_->info(lastError_ + "; remembered credentials are not kept in this session");
        }
        reportedUnreachable_ = true;
    }

    void succeeded() {
        lastError_.clear();
        unreachable_ = false;
        reportedUnreachable_ = false;
    }

    GHashTable* attributesFor(const std::string& key) const {
        // The table frees its keys and values with g_free, so both must be heap copies from
        // g_strdup; a string literal or a c_str() pointer would be freed wrongly.
        GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
        g_hash_table_insert(attributes, g_strdup("application"), g_strdup(application_.c_str()));
        g_hash_table_insert(attributes, g_strdup("key"), g_strdup(key.c_str()));
        return attributes;
    }

    bool fail(std::string message) {
        lastError_ = "secret store: " + std::move(message);
        // The service was reached but the operation failed, so callers should see this as a
        // refusal rather than an absent service.
        unreachable_ = false;
        if (log_ != nullptr) {
            log_->error(lastError_);
        }
        return false;
    }

    std::string application_;
    Log* log_;
    SecretSchema* schema_;
    bool reportedUnreachable_ = false;
};

}  // namespace

bool hasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        // A non-empty address settles the question by itself: "disabled:" means no bus, even if a
        // socket exists in the runtime folder.
        return std::string_view(address) != "disabled:";
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Passing an error code keeps exists() from throwing; a folder that cannot be examined counts
    // as having no bus.
    std::error_code ignored;
    return runtime != nullptr && *runtime != '\0' &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
}

std::unique_ptr<SecretStore> makeSecretServiceStore(std::string application, Log* log) {
    return std::make_unique<SecretServiceStore>(std::move(application), log);
}

}  // namespace tarn

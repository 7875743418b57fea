#include "platform/base/SecretStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/base/Log.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApplication = "tarn-test";

// These tests talk to a real Secret Service; scripts/with-services gives them a private one, so
// that nothing of the user's own keyring is touched.
bool inPrivateSession() {
    const char* flag = std::getenv("TARN_IN_SERVICES");
    return flag != nullptr && std::string(flag) == "1";
}

// What the service holds, read with the desktop's own tool rather than through our class.
std::string readWithSecretTool(const std::string& key) {
    const std::string command =
        std::string("secret-tool lookup application ") + kApplication + " key '" + key + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

TEST(SecretStore, RoundTripThroughTheRealService) {
    ASSERT_TRUE(inPrivateSession()) << "run through scripts/with-services";
    Log log;
    auto store = makeSecretServiceStore(kApplication, &log);
    ASSERT_TRUE(store->available()) << store->lastError();

    const std::pair<std::string, std::string> secrets[] = {
        {"password", "s3cret&=+"},
        {"unicode", "密码 ü"},
        {"empty", ""},
        {"key with spaces", "line one\nline two"},
    };
    for (const auto& [key, value] : secrets) {
        EXPECT_TRUE(store->store(key, value)) << store->lastError();
    }
    // A new instance (as after a restart) finds them, and so does the desktop's own tool.
    auto again = makeSecretServiceStore(kApplication);
    for (const auto& [key, value] : secrets) {
        EXPECT_EQ(again->lookup(key), value) << key;
    }
    EXPECT_EQ(readWithSecretTool("password"), "s3cret&=+");

    // Overwrite, other applications' items, absent keys, removal.
    EXPECT_TRUE(store->store("password", "changed"));
    EXPECT_EQ(again->lookup("password"), "changed");
    EXPECT_EQ(makeSecretServiceStore("tarn-other")->lookup("password"), std::nullopt);
    EXPECT_EQ(store->lookup("never stored"), std::nullopt);
    EXPECT_TRUE(store->lastError().empty());
    for (const auto& [key, value] : secrets) {
        EXPECT_TRUE(store->remove(key)) << store->lastError();
        EXPECT_EQ(again->lookup(key), std::nullopt) << key;
    }
    EXPECT_TRUE(store->remove("never stored"));
    EXPECT_EQ(readWithSecretTool("password"), "");
    EXPECT_TRUE(log.takeLines().empty());
}

bool treeIsEmpty(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) {
            std::cerr << "found " << entry.path() << "\n";
            return false;
        }
    }
    return true;
}

// Runs in a child process: the session bus address is read once per process.
void storeWithoutAService() {
    char pattern[] = "/tmp/tarn-secret-test.XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        ::setenv(variable, home.c_str(), 1);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarn-test-bus", 1);
    // libsecret's own file backend works without a bus when told to; it must not be used.
    ::setenv("SECRET_BACKEND", "file", 1);
    ::setenv("SECRET_FILE_TEST_PASSWORD", "tarn-test", 1);

    Log log;
    auto store = makeSecretServiceStore(kApplication, &log);
    bool ok = !store->available();
    ok = !store->store("no-service-probe", "hunter2") && ok;
    std::cerr << store->lastError() << "\n";
    ok = store->lastError().find("no Secret Service reachable") != std::string::npos && ok;
    ok = !store->lookup("no-service-probe") && ok;
    ok = !store->remove("no-service-probe") && ok;
    // Without a session bus nothing is asked, so no bus daemon is launched for the client (GLib
    // would start one on X11).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DISPLAY", ":97", 1);
    ok = !store->available() && ok;
    ok = store->lastError().find("no session bus") != std::string::npos && ok;
    ok = treeIsEmpty(home) && ok;
    // Five refusals, one informational line: a machine without a service is no fault.
    const std::vector<std::string> lines = log.takeLines();
    ok = lines.size() == 1 && ok;
    for (const std::string& line : lines) {
        std::cerr << line << "\n";
        ok = line.starts_with("info: ") && ok;
        ok = line.find("hunter2") == std::string::npos && ok;
    }
    fs::remove_all(home);
    std::exit(ok ? 0 : 1);
}

TEST(SecretStoreDeathTest, WithoutAServiceNothingIsStoredAnywhere) {
    ASSERT_TRUE(inPrivateSession()) << "run through scripts/with-services";
    // Re-executes the binary for the child, so no D-Bus connection is inherited. Nothing may
    // touch the bus above this line: the child runs it too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(storeWithoutAService(), ::testing::ExitedWithCode(0),
                "no Secret Service reachable");

    // The real service did not get it either.
    auto store = makeSecretServiceStore(kApplication);
    ASSERT_TRUE(store->available()) << store->lastError();
    EXPECT_EQ(store->lookup("no-service-probe"), std::nullopt);
}

}  // namespace
}  // namespace tarn

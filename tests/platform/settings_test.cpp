/*
 * Checks how Settings are built from defaults and a JSON file, and how a bad file is refused.
 * load() returns an empty optional and fills the error string on failure, while an unknown key
 * only adds a warning. Each test has its own temporary folder, and write() reuses one file name in
 * it, so a later call replaces the earlier text. The path test changes an environment variable and
 * restores it.
 */
#include "platform/base/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tarn {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, since mkdtemp() fills in the name in place.
        char pattern[] = "/tmp/tarn-settings-test.XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& text) {
        const fs::path file = dir_ / "settings.json";
        // The stream is a temporary and closes here, so the text is complete before the path is
        // returned.
        std::ofstream(file) << text;
        return file;
    }

    fs::path dir_;
};

TEST_F(SettingsTest, DefaultsComeFromTheBuildAndAnEmptyFileKeepsThem) {
    const Settings settings = Settings::defaults();
    // rfind() with position 0 matches only at the start, so this accepts both http and https.
    EXPECT_EQ(settings.serverBase.rfind("http", 0), 0u) << settings.serverBase;
    EXPECT_FALSE(settings.clientKey.empty());
    EXPECT_FALSE(settings.guestPassword.empty());
    EXPECT_FALSE(settings.rewardedSlotId.empty());
    EXPECT_FALSE(settings.fullScreenSlotId.empty());
    EXPECT_EQ(settings.language, "");
    EXPECT_DOUBLE_EQ(settings.headlessFrameSeconds, 1.0 / 60);
    EXPECT_DOUBLE_EQ(settings.exchangeSeconds, 20.0);

    std::string error;
    // An object without keys is valid, so each field compared below must equal its default.
    const std::optional<Settings> loaded = Settings::load(write("{}"), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->serverBase, settings.serverBase);
    EXPECT_EQ(loaded->clientKey, settings.clientKey);
    EXPECT_EQ(loaded->guestPassword, settings.guestPassword);
    EXPECT_EQ(loaded->rewardedSlotId, settings.rewardedSlotId);
    EXPECT_EQ(loaded->fullScreenSlotId, settings.fullScreenSlotId);
}

TEST_F(SettingsTest, FileOverridesWhatItNamesAndReportsUnknownKeys) {
    const fs::path file = write(R"({
        "serverBase": "https://tarn.example.org",
        "clientKey": "K",
        "guestPassword": "0000",
        "rewardedSlotId": "r1",
        "fullScreenSlotId": "f1",
        "language": "French",
        "headlessFrameSeconds": 0.05,
        "exchangeSeconds": 2.5,
        "extraCaFile": "/etc/tarn/ca.pem",
        "serverbase": "typo"
    })");
    std::string error;
    std::vector<std::string> warnings;
    const std::optional<Settings> settings = Settings::load(file, error, &warnings);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->serverBase, "https://tarn.example.org");
    EXPECT_EQ(settings->clientKey, "K");
    EXPECT_EQ(settings->guestPassword, "0000");
    EXPECT_EQ(settings->rewardedSlotId, "r1");
    EXPECT_EQ(settings->fullScreenSlotId, "f1");
    EXPECT_EQ(settings->language, "French");
    EXPECT_DOUBLE_EQ(settings->headlessFrameSeconds, 0.05);
    EXPECT_DOUBLE_EQ(settings->exchangeSeconds, 2.5);
    EXPECT_EQ(settings->extraCaFile, "/etc/tarn/ca.pem");
    // Keys are matched by case, so "serverbase" is unknown. It neither fails the load nor changes
    // serverBase, which keeps the value from its own key.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"serverbase\""), std::string::npos) << warnings[0];

    // Keys left out keep their defaults.
    const std::optional<Settings> partial =
        Settings::load(write(R"({"language": "German"})"), error);
    ASSERT_TRUE(partial) << error;
    EXPECT_EQ(partial->language, "German");
    // The default again and not "K": nothing carries over from the earlier load.
    EXPECT_EQ(partial->clientKey, Settings::defaults().clientKey);
}

TEST_F(SettingsTest, BadFilesGiveAnErrorNamingTheProblem) {
    // The limits are tested at their edges: 0 is already too small for both durations, and 86401
    // is one above the largest exchangeSeconds. The text that gives "not valid JSON" lacks its
    // closing brace.
    const struct {
        std::string text;
        std::string mention;  // the error names this
    } cases[] = {
        {R"({"clientKey": 14})", "\"clientKey\" must be a string"},
        {R"({"language": null})", "\"language\" must be a string"},
        {R"({"headlessFrameSeconds": "fast"})", "\"headlessFrameSeconds\" must be a number"},
        {R"({"headlessFrameSeconds": 0})", "\"headlessFrameSeconds\" must be more than 0"},
        {R"({"headlessFrameSeconds": -1})", "\"headlessFrameSeconds\" must be more than 0"},
        {R"({"exchangeSeconds": null})", "\"exchangeSeconds\" must be a number"},
        {R"({"exchangeSeconds": 0})", "\"exchangeSeconds\" must be more than 0"},
        {R"({"exchangeSeconds": 86401})", "\"exchangeSeconds\" must be at most 86400"},
        {R"({"serverBase": "tarn.example.org"})", "\"serverBase\" must start with http"},
        {R"({"serverBase": "")", "not valid JSON"},
        {R"(["serverBase"])", "must be a JSON object"},
        // Beyond a double: refused with its place, not thrown out of the loader.
        {"{\n  \"headlessFrameSeconds\": 1e999}",
         "number overflow parsing '1e999' at line 2, column 27 (/headlessFrameSeconds)"},
        {R"({"language": "en", "x": [1, {"y": [2, -1e400]}]})", "at line 1, column 39 (/x/1/y/1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const fs::path file = write(c.text);
        EXPECT_FALSE(Settings::load(file, error));
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        // The file is named as well, so that the message tells which file to correct.
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
}

TEST_F(SettingsTest, MissingFileIsAnErrorForLoadButDefaultsForLoadIfPresent) {
    const fs::path missing = dir_ / "none.json";
    std::string error;
    EXPECT_FALSE(Settings::load(missing, error));
    EXPECT_NE(error.find(missing.string()), std::string::npos);
    // error was already filled by load() above, so the returned value and not the string tells the
    // outcome here.
    const std::optional<Settings> settings = Settings::loadIfPresent(missing, error);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->serverBase, Settings::defaults().serverBase);
    // A present file is read as by load().
    EXPECT_FALSE(Settings::loadIfPresent(write("{"), error));
}

TEST_F(SettingsTest, DefaultPathIsUnderTheConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // A copy, because the setenv() below may invalidate the pointer; after that, saved only tells
    // whether the variable was set.
    const std::string value = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(defaultSettingsPath(), fs::path("/cfg/tarn/settings.json"));
    // A variable that was unset is removed again rather than left empty, so later tests find the
    // environment as it was.
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", value.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace tarn

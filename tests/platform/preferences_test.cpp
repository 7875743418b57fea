/*
 * Runs Preferences on real files in a fresh temporary folder for each test. The fixture makes and
 * removes that folder, while file_ lies one level deeper, in a folder that exists only once the
 * store or writeFile() has made it. Opening a second Preferences on the same path stands for a
 * restart: what it returns must have come from disk. The default-location test changes environment
 * variables instead and puts them back at its end.
 */
#include "platform/base/Preferences.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/Log.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tarn-prefs-test.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        file_ = dir_ / "tarn" / "prefs.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    void writeFile(const std::string& text) {
        fs::create_directories(file_.parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a store opens it.
        std::ofstream(file_) << text;
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(PreferencesTest, ValuesSurviveARestartAndWritesLeaveNoTemporaryFile) {
    {
        Preferences prefs(file_);
        EXPECT_FALSE(prefs.hasKey("name"));
        EXPECT_EQ(prefs.getString("name", "guest"), "guest");
        EXPECT_TRUE(prefs.setString("name", "长城 player"));
        EXPECT_TRUE(prefs.setInt("coins", -42));
        EXPECT_TRUE(prefs.setFloat("volume", 0.25f));
        EXPECT_TRUE(prefs.setString("gone", "x"));
        EXPECT_TRUE(prefs.deleteKey("gone"));
        EXPECT_TRUE(prefs.setInt("coins", 1500));  // overwrite
        EXPECT_TRUE(prefs.lastError().empty());
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"prefs.json"});

    Preferences again(file_);
    EXPECT_TRUE(again.hasKey("name"));
    EXPECT_EQ(again.getString("name"), "长城 player");
    EXPECT_EQ(again.getInt("coins"), 1500);
    EXPECT_FLOAT_EQ(again.getFloat("volume"), 0.25f);
    EXPECT_FALSE(again.hasKey("gone"));
    // A key read as the wrong type gives the fallback, not a crash.
    EXPECT_EQ(again.getInt("name", 7), 7);
    EXPECT_EQ(again.getString("coins", "none"), "none");
    EXPECT_TRUE(again.deleteAll());
    // A new instance reads the file again, which shows that deleteAll() reached the disk.
    EXPECT_FALSE(Preferences(file_).hasKey("coins"));
}

TEST_F(PreferencesTest, UnreadableContentStartsEmptyIsLoggedAndKeptAside) {
    // A cut-off object, valid JSON that is not an object, an empty file and bytes that are not
    // JSON.
    const std::string cases[] = {"{\"name\": \"half", "[1, 2]", "", "\x01\x02garbage"};
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        writeFile(content);
        Log log;
        Preferences prefs(file_, &log);
        EXPECT_FALSE(prefs.hasKey("name"));
        EXPECT_FALSE(prefs.lastError().empty());
        const std::vector<std::string> lines = log.takeLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("error: preferences:", 0), 0u) << lines[0];

        // The broken file is kept for a look, and the store works on.
        fs::path aside = file_;
        // += appends to the file name, giving prefs.json.corrupt, where / would add a path level.
        // The cases share one folder, so from the second pass on an older copy is there and must
        // be replaced.
        aside += ".corrupt";
        std::ifstream in(aside);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), content);
        EXPECT_TRUE(prefs.setInt("level", 3));
        EXPECT_EQ(Preferences(file_).getInt("level"), 3);
    }
}

TEST_F(PreferencesTest, AFailedWriteIsReportedAndTheValueKeptForTheRun) {
    writeFile("{}");
    const fs::path blocked = file_ / "prefs.json";  // its folder is a plain file
    Log log;
    Preferences prefs(blocked, &log);
    EXPECT_FALSE(prefs.setString("name", "x"));
    EXPECT_FALSE(prefs.lastError().empty());
    EXPECT_EQ(prefs.getString("name"), "x");
    // One line covers both opening the store and the failed write.
    EXPECT_EQ(log.takeLines().size(), 1u);
}

TEST_F(PreferencesTest, DefaultDirectoryFollowsXdgConfigHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied because setenv() may invalidate what getenv() returned; later the pointers are only
    // compared with null.
    const std::string config = savedConfig ? savedConfig : "";
    const std::string home = savedHome ? savedHome : "";

    const struct {
        const char* config;  // null: unset
        fs::path expected;
    } cases[] = {
        {"/x/conf", "/x/conf/tarn"},
        {nullptr, "/home/p/.config/tarn"},
        {"", "/home/p/.config/tarn"},
        {"relative/conf", "/home/p/.config/tarn"},
    };
    ::setenv("HOME", "/home/p", 1);
    for (const auto& c : cases) {
        if (c.config != nullptr) {
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(Preferences::defaultDirectory(), c.expected) << (c.config ? c.config : "unset");
    }
    // Relies on the last case above: XDG_CONFIG_HOME is still relative here, so HOME decides.
    EXPECT_EQ(Preferences::defaultFile(), fs::path("/home/p/.config/tarn/prefs.json"));

    if (savedConfig != nullptr) {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    if (savedHome != nullptr) {
        ::setenv("HOME", home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace tarn

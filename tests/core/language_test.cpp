// The text table: language choice, resource lines, lookups, labels, and the process-wide
// instance's lifetime.

#include <gtest/gtest.h>

#include "app/Game.h"
#include "core/LanguageMange.h"
#include "login_fixture.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

using testing::TempDir;

EngineOptions optionsFor(const std::filesystem::path& assets, const std::string& language) {
    EngineOptions options;
    options.assetsDir = assets;
    options.settings.language = language;
    return options;
}

LanguageMange& addTable(Engine& engine) {
    return engine.createObject("TextTable").addComponent<LanguageMange>();
}

TEST(LanguageMange, ResourceByDeviceLanguage) {
    const struct {
        std::string language;
        std::string resource;
    } cases[] = {
        {"ChineseSimplified", "Chinese"}, {"Chinese", "Chinese"}, {"ChineseTraditional", "English"},
        {"English", "English"},           {"French", "English"},  {"Unknown", "English"},
    };
    const std::filesystem::path assets = std::string(TARN_SOURCE_DIR) + "/assets";
    for (const auto& c : cases) {
        Engine engine(optionsFor(assets, c.language));
        registerGame(engine);
        LanguageMange& table = addTable(engine);
        EXPECT_EQ(table.language, c.language);
        EXPECT_EQ(table.strlanguage, c.resource) << c.language;
        EXPECT_EQ(LanguageMange::Instance(), &table);
        // The game's own resources: the login texts of that language.
        const std::string expected = c.resource == "Chinese" ? "请输入用户名" : "Please enter";
        EXPECT_EQ(LanguageMange::Text("namenot").rfind(expected, 0), 0u)
            << c.language << ": " << LanguageMange::Text("namenot");
    }
}

TEST(LanguageMange, ResourceLinesAndLookups) {
    TempDir dir;
    dir.write("text/English.txt",
              "k1-Gold[left\n"
              "a-b-c\n"
              "\n"
              "no dash here\n"
              "k1-second\n"
              "empty-\n"
              "last-no line end");
    Engine engine(optionsFor(dir.path(), "English"));
    const LanguageMange& table = addTable(engine);

    const struct {
        std::string key;
        std::optional<std::string> text;
    } cases[] = {
        {"k1", "Gold\nleft"},  // '[' is a line break; the first of two lines with a key wins
        {"a", "b"},            // a text ends at the next '-'
        {"empty", ""},
        {"last", "no line end"},
        {"no dash here", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.GetKeyWord(c.key), c.text) << c.key;
    }
    // An absent text shows as nothing where it is joined to other text.
    EXPECT_EQ(LanguageMange::Text("Inkey006") + "10", "10");
}

TEST(LanguageMange, MissingResourceLeavesTheTableEmptyWithAWarning) {
    TempDir dir;
    dir.write("text/Chinese.txt", "k-v\n");
    Engine engine(optionsFor(dir.path(), "French"));  // reads English.txt, which is missing
    engine.log().takeLines();
    const LanguageMange& table = addTable(engine);
    EXPECT_TRUE(table.dict.empty());
    const auto lines = engine.log().takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("没有此语言的预编译"), std::string::npos) << lines[0];
}

TEST(LanguageMange, LabelsOfTheSceneReadTheTableWhateverTheOrder) {
    TempDir dir;
    dir.write("text/English.txt", "Greeting-Hello[there\n");
    // The labels come before the table in scene order: the table is filled at its creation,
    // before any start of the scene.
    dir.write("scenes/Labels.json", R"({"objects": [
        {"name": "Greeting", "components": [{"type": "Label", "text": "old"}, {"type": "GetWordE"}]},
        {"name": "NoSuchKey", "components": [{"type": "Label", "text": "kept"}, {"type": "GetWordE"}]},
        {"name": "TextTable", "components": [{"type": "LanguageMange"}]}
    ]})");
    Engine engine(optionsFor(dir.path(), "English"));
    registerGame(engine);
    ASSERT_TRUE(engine.scenes().loadNow("Labels"));
    engine.runFrame();
    EXPECT_EQ(engine.find("Greeting")->getComponent<Label>()->text, "Hello\nthere");
    EXPECT_EQ(engine.find("NoSuchKey")->getComponent<Label>()->text, "kept");
}

TEST(LanguageMange, TheLastCreatedIsTheInstanceAndNoneOutlivesItsEngine) {
    TempDir dir;
    dir.write("text/English.txt", "k-v\n");
    {
        Engine engine(optionsFor(dir.path(), "English"));
        LanguageMange& first = addTable(engine);
        LanguageMange& second = addTable(engine);
        EXPECT_EQ(LanguageMange::Instance(), &second);
        engine.destroy(first.object());
        engine.runFrame();
        EXPECT_EQ(LanguageMange::Instance(), &second);  // the first going changes nothing
        EXPECT_EQ(LanguageMange::Text("k"), "v");
    }
    EXPECT_EQ(LanguageMange::Instance(), nullptr);
    EXPECT_EQ(LanguageMange::Text("k"), "");
}

}  // namespace
}  // namespace tarn

// Words for refusal codes: every code that a screen shows as a refusal has its meaning after it,
// in both languages, with the screen's own text and the code in front as before. The codes come
// from the exchanges themselves, so a code added to an endpoint without words fails here.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/RefusalText.h"
#include "login_fixture.h"

namespace tarn {
namespace {

// The refusals the screens show as text("Inkey006") + code; the codes that have a message of
// their own (an empty list, nothing to collect) are not refusals on screen.
std::vector<std::pair<std::string, std::string>> shownRefusals() {
    const DataBase store;
    const Settings settings = Settings::defaults();
    const std::vector<Exchange> exchanges = {
        RankListExchange(store, settings),
        BrotherListExchange(store, settings),
        EnemyListExchange(store, settings),
        MyBossExchange(store, settings),
        EverBossListExchange(store, settings),
        BrotherMoneyExchange(store, settings, "1[[0"),
        TowerUploadExchange(store, settings, ""),
        FightExchange(store, settings, "3"),
        DefeatReportExchange(store, settings),
        EarlyLeaveReportExchange(store, settings),
        MessageExchange(store, settings, MessageKind::BossWord, "hello"),
    };
    const std::set<std::pair<std::string, std::string>> ownMessage = {
        {"GameLoveHanYiSe", "2"}, {"GameACMiLan", "2"}, {"GameKaiTaLiYa", "2"},
        {"GameBasaLong", "2"},    {"GameBaiRen", "3"},
    };
    std::vector<std::pair<std::string, std::string>> shown;
    for (const Exchange& exchange : exchanges) {
        for (const std::string& code : exchange.refusalCodes) {
            if (!ownMessage.contains({exchange.endpoint, code})) {
                shown.emplace_back(exchange.endpoint, code);
            }
        }
    }
    // The login screen's registration refusals ("1" has a message of its own).
    for (const char* code : {"2", "3", "4", "10"}) {
        shown.emplace_back("GameHanJiang", code);
    }
    return shown;
}

TEST(RefusalText, EveryShownCodeHasItsMeaningInBothLanguages) {
    const auto refusals = shownRefusals();
    ASSERT_GE(refusals.size(), 20u);
    const std::filesystem::path assets = std::string(TARN_SOURCE_DIR) + "/assets";
    for (const char* language : {"English", "ChineseSimplified"}) {
        EngineOptions options;
        options.assetsDir = assets;
        options.settings.language = language;
        Engine engine(std::move(options));
        registerGame(engine);
        engine.createObject("TextTable").addComponent<LanguageMange>();
        for (const auto& [endpoint, code] : refusals) {
            SCOPED_TRACE(std::string(language) + " " + endpoint + " " + code);
            const std::string meaning = CodeMeaning(endpoint, code);
            ASSERT_FALSE(meaning.empty());
            // Shown after the code, in brackets of the language.
            const bool english = std::string(language) == "English";
            EXPECT_TRUE(meaning.starts_with(english ? " (" : "（")) << meaning;
            EXPECT_TRUE(meaning.ends_with(english ? ")" : "）")) << meaning;
            const std::string lead = endpoint == "GameHanJiang" ? "registFail" : "Inkey006";
            const std::string text = RefusalText(endpoint, code, lead);
            // The screen's text and the code stay first, as the game has always shown them.
            EXPECT_EQ(text, LanguageMange::Text(lead) + code + meaning);
        }
        // A code without words shows as before.
        EXPECT_EQ(RefusalText("GameEarnMoney", "99"), LanguageMange::Text("Inkey006") + "99");
    }
}

}  // namespace
}  // namespace tarn

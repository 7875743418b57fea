/*
 * Checks how a locale string becomes a language name and which environment variable gets to supply
 * that string. One table calls the locale parser directly. The other passes systemLanguageName a
 * lookup callback over an in-memory map, so the settings of the machine running the tests cannot
 * change the outcome.
 */
#include "platform/base/SystemLanguage.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tarn {
namespace {

// Encoding and modifier suffixes do not matter, '-' works like '_', and case is ignored. For zh a
// script tag or region picks the variant: zh_HK is traditional, while zh_US matches neither group
// and stays plain "Chinese".
TEST(SystemLanguage, LocaleNamesTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "English"},
        {"en", "English"},
        {"fr_CA.utf8@euro", "French"},
        {"de_DE", "German"},
        {"ja_JP.eucJP", "Japanese"},
        {"ko_KR.UTF-8", "Korean"},
        {"es_MX", "Spanish"},
        {"pt-BR", "Portuguese"},
        {"nb_NO", "Norwegian"},
        {"zh", "Chinese"},
        {"zh.UTF-8", "Chinese"},
        {"zh_CN.UTF-8", "ChineseSimplified"},
        {"zh_SG", "ChineseSimplified"},
        {"zh_TW.Big5", "ChineseTraditional"},
        {"zh_HK.UTF-8", "ChineseTraditional"},
        {"zh_MO", "ChineseTraditional"},
        {"zh-Hans", "ChineseSimplified"},
        {"zh_Hant_HK", "ChineseTraditional"},
        {"ZH-hant-tw", "ChineseTraditional"},
        {"zh_US", "Chinese"},
        {"xx_YY", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& [locale, name] : cases) {
        EXPECT_EQ(languageNameOfLocale(locale), name) << locale;
    }
}

// The rows fix the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. LANGUAGE is a colon-separated list
// whose empty entries are skipped, so ":fr:de" gives French and "::" falls through to LANG.
TEST(SystemLanguage, VariablePrecedenceTable) {
    using Env = std::map<std::string, std::string>;
    const struct {
        Env env;
        const char* name;
    } cases[] = {
        {{}, "Unknown"},
        {{{"LANG", "de_DE.UTF-8"}}, "German"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, "French"},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ja_JP"}}, "Japanese"},
        {{{"LANG", "de_DE"}, {"LC_ALL", "ja_JP"}, {"LANGUAGE", "zh_TW:zh_CN:en"}},
         "ChineseTraditional"},
        // Empty, C and POSIX say nothing, so the next variable decides.
        {{{"LANGUAGE", ""}, {"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "ko_KR"}},
         "Korean"},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "es_ES"}}, "Spanish"},
        {{{"LANGUAGE", ":fr:de"}, {"LANG", "en_US"}}, "French"},
        {{{"LANGUAGE", "::"}, {"LANG", "zh_SG"}}, "ChineseSimplified"},
        {{{"LANG", "C"}}, "Unknown"},
        // The first set variable wins even when its language is not one the game names.
        {{{"LC_ALL", "xx_YY"}, {"LANG", "en_US"}}, "Unknown"},
    };
    for (const auto& c : cases) {
        // Null stands for an unset variable, as with getenv. The returned pointer belongs to the
        // row's map, which outlives the call.
        const auto lookup = [&](const char* variable) -> const char* {
            const auto it = c.env.find(variable);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string described;
        for (const auto& [key, value] : c.env) {
            described += key + "=" + value + " ";
        }
        EXPECT_EQ(systemLanguageName(lookup), c.name) << described;
    }
}

}  // namespace
}  // namespace tarn

/*
 * Turns the locale environment variables into a language name such as "French". systemLanguageName
 * goes through the variables in order, passes over those unset or neutral, and gives the first
 * usable value to languageNameOfLocale, which cuts and normalises the string and looks its code up
 * in kLanguages. Chinese takes its own path, because there the script or region decides the name.
 * Nothing is kept between calls; the environment is read through the function passed in.
 */
#include "platform/base/SystemLanguage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tarn {

namespace {

struct LanguageCode {
    std::string_view code;  // ISO 639-1, or an old code that locales still use
    std::string_view name;
};

// Codes must be lower case, since the lookup compares them with a lowered tag. Several codes may
// share a name: "nb", "nn" and "no" all give "Norwegian".
constexpr std::array kLanguages = {
    LanguageCode{"af", "Afrikaans"},     LanguageCode{"ar", "Arabic"},
    LanguageCode{"eu", "Basque"},        LanguageCode{"be", "Belarusian"},
    LanguageCode{"bg", "Bulgarian"},     LanguageCode{"ca", "Catalan"},
    LanguageCode{"zh", "Chinese"},       LanguageCode{"cs", "Czech"},
    LanguageCode{"da", "Danish"},        LanguageCode{"nl", "Dutch"},
    LanguageCode{"en", "English"},       LanguageCode{"et", "Estonian"},
    LanguageCode{"fo", "Faroese"},       LanguageCode{"fi", "Finnish"},
    LanguageCode{"fr", "French"},        LanguageCode{"de", "German"},
    LanguageCode{"el", "Greek"},         LanguageCode{"he", "Hebrew"},
    LanguageCode{"iw", "Hebrew"},        LanguageCode{"hu", "Hungarian"},
    LanguageCode{"is", "Icelandic"},     LanguageCode{"id", "Indonesian"},
    LanguageCode{"in", "Indonesian"},    LanguageCode{"it", "Italian"},
    LanguageCode{"ja", "Japanese"},      LanguageCode{"ko", "Korean"},
    LanguageCode{"lv", "Latvian"},       LanguageCode{"lt", "Lithuanian"},
    LanguageCode{"nb", "Norwegian"},     LanguageCode{"nn", "Norwegian"},
    LanguageCode{"no", "Norwegian"},     LanguageCode{"pl", "Polish"},
    LanguageCode{"pt", "Portuguese"},    LanguageCode{"ro", "Romanian"},
    LanguageCode{"ru", "Russian"},       LanguageCode{"sr", "SerboCroatian"},
    LanguageCode{"hr", "SerboCroatian"}, LanguageCode{"bs", "SerboCroatian"},
    LanguageCode{"sh", "SerboCroatian"}, LanguageCode{"sk", "Slovak"},
    LanguageCode{"sl", "Slovenian"},     LanguageCode{"es", "Spanish"},
    LanguageCode{"sv", "Swedish"},       LanguageCode{"th", "Thai"},
    LanguageCode{"tr", "Turkish"},       LanguageCode{"uk", "Ukrainian"},
    LanguageCode{"vi", "Vietnamese"},
};

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "C", "POSIX" and their codeset forms ("C.UTF-8") say nothing about the language.
bool isNeutralLocale(std::string_view locale) {
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    return base.empty() || base == "C" || base == "POSIX";
}

// Returns the first non-empty entry of a colon-separated list: "::fr:en" gives "fr". The result is
// a view into the caller's text.
std::string_view firstListEntry(std::string_view list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        // A missing ':' gives npos, which min turns into the end of the list; start then passes
        // size() and the loop ends.
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) {
            return list.substr(start, end - start);
        }
        start = end + 1;
    }
    return {};
}

// The first part that decides wins, so "_hans_hk" is simplified although "hk" alone means
// traditional. With no deciding part, as for a bare "zh", the result is "Chinese".
std::string chineseVariant(const std::string& rest) {
    // rest holds the parts after "zh", lower case, each preceded by '_' (script and/or region).
    std::size_t start = 0;
    while (start < rest.size()) {
        const std::size_t end = std::min(rest.find('_', start + 1), rest.size());
        const std::string part = rest.substr(start + 1, end - start - 1);
        if (part == "hans" || part == "cn" || part == "sg") {
            return "ChineseSimplified";
        }
        if (part == "hant" || part == "tw" || part == "hk" || part == "mo") {
            return "ChineseTraditional";
        }
        start = end;
    }
    return "Chinese";
}

}  // namespace

std::string languageNameOfLocale(std::string_view locale) {
    // "pt-BR" becomes "pt-br", then "pt_br", and its code "pt" gives "Portuguese".
    std::string tag = lower(locale.substr(0, locale.find_first_of(".@")));
    std::replace(tag.begin(), tag.end(), '-', '_');
    const std::string code = tag.substr(0, tag.find('_'));
    if (code == "zh") {
        return chineseVariant(tag.substr(code.size()));
    }
    for (const LanguageCode& entry : kLanguages) {
        if (entry.code == code) {
            return std::string(entry.name);
        }
    }
    return "Unknown";
}

std::string systemLanguageName(const std::function<const char*(const char*)>& getenv) {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* raw = getenv(variable);
        if (raw == nullptr) {
            continue;
        }
        std::string_view value(raw);
        if (std::string_view(variable) == "LANGUAGE") {
            // If the first entry of LANGUAGE is neutral, the search moves on to LC_ALL, not to the
            // list's second entry.
            value = firstListEntry(value);
        }
        if (!isNeutralLocale(value)) {
            // The first non-neutral value ends the search even when its code is not in the table;
            // the answer is then "Unknown".
            return languageNameOfLocale(value);
        }
    }
    return "Unknown";
}

}  // namespace tarn

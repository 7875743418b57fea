#pragma once

// The device's language, read from the locale environment variables and named by language
// ("English", "ChineseSimplified"), not by locale code.

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace tarn {

// The device's language by name: "English", "French", "ChineseSimplified", ...,
// or "Unknown". Taken from the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG
// that is set and is not the C/POSIX locale. A non-empty language setting overrides this; the
// caller applies it.
std::string systemLanguageName(const std::function<const char*(const char*)>& getenv = ::getenv);

// The language name of one locale string such as "zh_TW.UTF-8", "pt-BR" or "zh_Hans_CN".
std::string languageNameOfLocale(std::string_view locale);

}  // namespace tarn

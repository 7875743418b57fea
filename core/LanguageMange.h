#pragma once

// LanguageMange: the text table. At its creation (before any start of its scene, so that labels
// and screens can look texts up when they start) it becomes the process-wide table, chooses the
// text resource by the device's language and loads it. Resources are lines "key-text"; '[' in
// a text is a line break. GetWordE is the label that takes its object's name as its key.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/scene/Component.h"

namespace tarn {

class Engine;

class LanguageMange : public Component {
  public:
    // The process-wide text table: the last one created, while it lives.
    static LanguageMange* instance;
    static LanguageMange* Instance() { return instance; }

    std::string language;     // the device's language name as the engine gives it
    std::string strlanguage;  // the text resource in use: "Chinese" or "English"
    std::unordered_map<std::string, std::string> dict;

    void created() override;
    void destroyed() override;

    // Fills dict from the text resource named strlanguage.
    void LoadLanguage();
    // The text of `key` with every '[' turned into a line break; absent for an unknown key.
    std::optional<std::string> GetKeyWord(std::string_view key) const;

    // The resource a device language reads: "Chinese" for (simplified) Chinese, else "English".
    static std::string ResourceForLanguage(std::string_view languageName);
    // text(K) as the screens show it: the process-wide table's text, "" when absent.
    static std::string Text(std::string_view key);
    // The player chose another language: the settings take it, the process-wide table loads
    // its resource again, and every label keyed by its name shows the new text at once.
    static void UseLanguage(Engine& engine, const std::string& languageName);
};

// A text label that shows the text keyed by its object's name; a name that is no key leaves
// the label's text as it is.
class GetWordE : public Component {
  public:
    void start() override;
};

}  // namespace tarn

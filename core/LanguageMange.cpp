/*
 * Keeps one process-wide table of texts and fills labels from it. Creating the table picks a
 * resource by the engine's language name and loads its lines into dict, which all lookups read. A
 * label takes its text when it starts, so a change of language reloads the table first and then
 * walks the object trees to start each keyed label again.
 */
#include "core/LanguageMange.h"

#include <algorithm>

#include "core/ExchangeFrame.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

std::string withLineBreaks(std::string text) {
    std::replace(text.begin(), text.end(), '[', '\n');
    return text;
}

}  // namespace

LanguageMange* LanguageMange::instance = nullptr;

void LanguageMange::created() {
    instance = this;
    language = engine().systemLanguage();
    strlanguage = ResourceForLanguage(language);
    LoadLanguage();
}

void LanguageMange::destroyed() {
    // The table dies with its engine (or its object); lookups then find no table at all.
    if (instance == this) {
        // A table that a newer one has already replaced must not clear the newer one's pointer.
        instance = nullptr;
    }
}

std::string LanguageMange::ResourceForLanguage(std::string_view languageName) {
    return languageName == "Chinese" || languageName == "ChineseSimplified" ? "Chinese" : "English";
}

void LanguageMange::LoadLanguage() {
    const auto resource = engine().resources().text(strlanguage);
    if (!resource) {
        engine().log().warning("没有此语言的预编译");
        return;
    }
    for (const std::string& line : SplitText(*resource, '\n')) {
        if (line.empty()) {
            continue;
        }
        // A text cannot hold a '-' itself: of "key-one-two" only "one" is kept.
        const auto pieces = SplitText(line, '-');
        if (pieces.size() < 2) {
            // The format has no such line; it carries no text, so it is left out.
            engine().log().warning(strlanguage + ": line without '-' skipped: " + line);
            continue;
        }
        if (!dict.emplace(pieces[0], pieces[1]).second) {
            engine().log().warning(strlanguage + ": key '" + pieces[0] +
                                   "' given twice; the first text is kept");
        }
    }
}

std::optional<std::string> LanguageMange::GetKeyWord(std::string_view key) const {
    const auto it = dict.find(std::string(key));
    if (it == dict.end()) {
        return std::nullopt;
    }
    return withLineBreaks(it->second);
}

std::string LanguageMange::Text(std::string_view key) {
    if (instance == nullptr) {
        return {};
    }
    return instance->GetKeyWord(key).value_or("");
}

namespace {

void relabel(Object& object) {
    // Returning here leaves out the object's whole subtree, not just its own label.
    if (object.isDestroyed() || object.isTemplate()) {
        return;
    }
    if (auto* label = object.getComponent<GetWordE>()) {
        label->start();
    }
    for (const auto& child : object.children()) {
        relabel(*child);
    }
}

}  // namespace

void LanguageMange::UseLanguage(Engine& engine, const std::string& languageName) {
    engine.settings().language = languageName;
    if (instance == nullptr) {
        return;
    }
    // The resource follows what the engine answers once the setting is written, not languageName
    // directly.
    instance->language = engine.systemLanguage();
    instance->strlanguage = ResourceForLanguage(instance->language);
    // LoadLanguage never overwrites a key, so without this the old language's texts would win over
    // the new ones.
    instance->dict.clear();
    instance->LoadLanguage();
    for (const auto& root : engine.roots()) {
        relabel(*root);
    }
}

void GetWordE::start() {
    Label* label = object().getComponent<Label>();
    if (label == nullptr || LanguageMange::Instance() == nullptr) {
        return;
    }
    if (auto text = LanguageMange::Instance()->GetKeyWord(object().name())) {
        label->text = withLineBreaks(std::move(*text));
    }
}

}  // namespace tarn

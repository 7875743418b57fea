/*
 * Joins language-table lookups into one refusal line; since the code is appended as received, a
 * code whose key has no text still reaches the player.
 */
#include "core/RefusalText.h"

#include "core/LanguageMange.h"

namespace tarn {

std::string CodeMeaning(std::string_view endpoint, std::string_view code) {
    std::string key = "Code";
    key.append(endpoint).append(code);
    return LanguageMange::Text(key);
}

std::string RefusalText(std::string_view endpoint, std::string_view code,
                        std::string_view leadKey) {
    std::string text = LanguageMange::Text(leadKey);
    text.append(code);
    text += CodeMeaning(endpoint, code);
    return text;
}

}  // namespace tarn

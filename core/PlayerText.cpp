#include "core/PlayerText.h"

#include <optional>

namespace tarn {
namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence text[at, at + length), if it is one.
std::optional<char32_t> decodeAt(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) {
        return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    }
    const unsigned char leadMask = length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07;
    char32_t c = lead & leadMask;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    return c;
}

std::size_t sequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}

// UTF-8 text without the white space at both ends (the characters a player's keyboard can put
// there: ASCII blanks and line breaks, and the Unicode spaces).
std::string trimmed(std::string_view text) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[from]));
        if (length == 0 || from + length > text.size()) {
            break;
        }
        const auto c = decodeAt(text, from, length);
        if (!c || !isWhiteSpace(*c)) {
            break;
        }
        from += length;
    }
    std::size_t to = text.size();
    while (to > from) {
        std::size_t at = to - 1;
        while (at > from && to - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            --at;
        }
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        if (length != to - at) {
            break;
        }
        const auto c = decodeAt(text, at, length);
        if (!c || !isWhiteSpace(*c)) {
            break;
        }
        to = at;
    }
    return std::string(text.substr(from, to - from));
}

}  // namespace

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte belongs to the character before it
        }
        units += byte >= 0xF0 ? 2 : 1;  // four-byte characters need a surrogate pair
    }
    return units;
}

std::string TrimWhiteSpace(std::string_view utf8) {
    return trimmed(utf8);
}

}  // namespace tarn

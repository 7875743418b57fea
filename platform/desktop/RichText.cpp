/*
 * Splits marked-up text into runs of one size and colour in a single pass from left to right. Two
 * small stacks hold the open sizes and colours, with the top entry, or the base value when a stack
 * is empty, applying to the text being read. At a tag the text before it is emitted first, then
 * the tag changes a stack.
 */
#include "platform/desktop/RichText.h"

#include <cctype>
#include <charconv>

namespace tarn::desktop {
namespace {

// Limit for each stack separately; they are fixed arrays, so a push must check it.
constexpr int kMaxDepth = 8;

// Red goes in the lowest byte: orange (255, 165, 0, 255) becomes 0xFF00A5FF.
std::uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
    return (a << 24) | (b << 16) | (g << 8) | r;
}

// Accepts a hex colour or one of the names below, with or without double quotes. Names must match
// exactly, in lower case. On false, out is left as it was.
bool parseColor(std::string_view value, std::uint32_t& out) {
    if (!value.empty() && value.front() == '"' && value.size() >= 2 && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    if (!value.empty() && value.front() == '#') {
        value.remove_prefix(1);
        unsigned parsed = 0;
        if ((value.size() != 6 && value.size() != 8) ||
            std::from_chars(value.data(), value.data() + value.size(), parsed, 16).ec !=
                std::errc()) {
            return false;
        }
        // Six digits get an opaque alpha appended, so both lengths unpack alike: FF8000 becomes
        // 0xFF8000FF, then red 255, green 128, blue 0, alpha 255.
        if (value.size() == 6) {
            parsed = (parsed << 8) | 0xFF;
        }
        out = rgba(parsed >> 24, (parsed >> 16) & 0xFF, (parsed >> 8) & 0xFF, parsed & 0xFF);
        return true;
    }
    struct Named {
        std::string_view name;
        std::uint32_t color;
    };
    static const Named kNames[] = {
        {"white", rgba(255, 255, 255, 255)}, {"black", rgba(0, 0, 0, 255)},
        {"red", rgba(255, 0, 0, 255)},       {"green", rgba(0, 128, 0, 255)},
        {"blue", rgba(0, 0, 255, 255)},      {"yellow", rgba(255, 255, 0, 255)},
        {"orange", rgba(255, 165, 0, 255)},  {"grey", rgba(128, 128, 128, 255)},
        {"gray", rgba(128, 128, 128, 255)},
    };
    for (const Named& named : kNames) {
        if (named.name == value) {
            out = named.color;
            return true;
        }
    }
    return false;
}

}  // namespace

void parseRichText(std::string_view text, float baseSize, std::uint32_t baseColor,
                   std::vector<TextRun>& runs) {
    runs.clear();
    float sizes[kMaxDepth];
    std::uint32_t colors[kMaxDepth];
    int sizeDepth = 0, colorDepth = 0;
    // Size and colour have separate stacks, so their tags may close in either order.
    auto size = [&] { return sizeDepth > 0 ? sizes[sizeDepth - 1] : baseSize; };
    auto color = [&] { return colorDepth > 0 ? colors[colorDepth - 1] : baseColor; };
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        // Adjacent tags, or a tag at either end of the text, leave nothing between them and
        // produce no empty run.
        if (end > runStart) {
            runs.push_back({text.substr(runStart, end - runStart), size(), color()});
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') {
            continue;
        }
        const auto close = text.find('>', i);
        // A '<' counts as a tag only when a letter or '/' follows and a '>' comes later. Otherwise
        // it stays in the text, as in "a < b".
        if (close == std::string_view::npos || close == i + 1 ||
            !(std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '/')) {
            continue;
        }
        // Must run before the stacks change, since it reads the current size and colour for the
        // text that ends here.
        flush(i);
        const std::string_view tag = text.substr(i + 1, close - i - 1);
        if (tag.starts_with("size=")) {
            float value = 0;
            const auto number = tag.substr(5);
            // A size that does not parse, is not positive or finds the stack full pushes nothing,
            // but its tag is still dropped from the text.
            if (std::from_chars(number.data(), number.data() + number.size(), value).ec ==
                    std::errc() &&
                value > 0 && sizeDepth < kMaxDepth) {
                sizes[sizeDepth++] = value;
            }
        } else if (tag == "/size") {
            // A closing tag with nothing open is harmless: the depth stays at 0 and the base size
            // applies.
            sizeDepth = sizeDepth > 0 ? sizeDepth - 1 : 0;
        } else if (tag.starts_with("color=")) {
            std::uint32_t value = 0;
            if (parseColor(tag.substr(6), value) && colorDepth < kMaxDepth) {
                colors[colorDepth++] = value;
            }
        } else if (tag == "/color") {
            colorDepth = colorDepth > 0 ? colorDepth - 1 : 0;
        }
        // Continues after the '>'. In "a<size=20>b" the tag spans 1 to 9, so the next run starts
        // at 10.
        i = close;
        runStart = close + 1;
    }
    flush(text.size());
}

}  // namespace tarn::desktop

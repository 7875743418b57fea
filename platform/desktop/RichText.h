#pragma once

// The labels' rich-text markup: <size=N>...</size> and <color=#RRGGBB[AA]>...</color> (or a
// colour name), nested; <b>, <i> and other tags are dropped, as a reader sees them. Runs point
// into the text, so parsing allocates nothing once `runs` has grown.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarn::desktop {

struct TextRun {
    std::string_view text;  // no markup; may contain line breaks
    float size;
    std::uint32_t color;  // 0xAABBGGRR, as the widget painter draws it
};

void parseRichText(std::string_view text, float baseSize, std::uint32_t baseColor,
                   std::vector<TextRun>& runs);

}  // namespace tarn::desktop

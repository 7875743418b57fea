#pragma once

// TextPainter: the widgets' text with Dear ImGui. The font is Noto Sans CJK (its simplified
// Chinese face, which has the Latin letters too); its atlas holds the characters asked for so
// far, not the whole CJK range, and is built again before the next frame when new ones appear.
// Drawing lays rich text out in lines that fit a rectangle; the layout's buffers keep their
// storage, so a frame allocates nothing.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/desktop/RichText.h"

struct ImFont;
struct ImDrawList;
struct ImVec2;

namespace tarn {
class Log;
}

namespace tarn::desktop {

class TextPainter {
  public:
    // Needs the ImGui context and its OpenGL backend; builds the first atlas.
    TextPainter(Log& log, const std::filesystem::path& fontFile,
                const std::vector<std::filesystem::path>& textFolders,
                std::string_view extraCharacters);

    // Puts these characters into the atlas (rebuilt before the next frame).
    void addCharacters(std::string_view utf8);
    // Whether the atlas has a glyph of its own for `codepoint` (not the missing-glyph mark).
    bool hasGlyph(std::uint32_t codepoint) const;
    // Between frames: builds the atlas again when characters were added.
    void rebuildIfNeeded();
    ImFont* font() const { return font_; }

    // Draws `text` (markup included) at font `size`, in canvas points as the markup's sizes
    // are, times `scale` window points each; centred in the rectangle (window points): a single
    // line centred, several lines left-aligned, broken at words (anywhere in CJK).
    void draw(ImDrawList& list, std::string_view text, float size, float scale, std::uint32_t color,
              std::uint32_t shadow, const ImVec2& min, const ImVec2& max);

  private:
    struct Segment {
        const char* begin;
        const char* end;
        float size;
        std::uint32_t color;
        float x;
        int line;
    };
    void build();

    ImFont* font_ = nullptr;
    std::vector<char> fontData_;
    std::vector<bool> requested_;        // codepoints asked of the atlas so far (BMP)
    std::vector<std::uint16_t> ranges_;  // the atlas's glyph ranges, kept while it lives
    bool rebuild_ = false;
    std::vector<TextRun> runs_;
    std::vector<Segment> segments_;
    std::vector<float> lineWidths_, lineHeights_;
};

// Decodes one UTF-8 character; malformed bytes read as U+FFFD and advance by one.
std::uint32_t nextCodepoint(const char*& p, const char* end);

}  // namespace tarn::desktop

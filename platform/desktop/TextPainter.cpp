/*
 * Turns UTF-8 markup into shadowed, wrapped text, and keeps the glyph atlas that this needs. A
 * bitmap of requested codepoints joins the two jobs: the constructor fills it and builds the
 * atlas, draw() marks whatever its text contains, and rebuildIfNeeded() builds again once
 * something new was marked. Drawing takes two passes, because the block's height must be known
 * before its first line can be placed: runs are cut into segments and measured, then the segments
 * are emitted. Segments point into the text of runs_, so runs_ must stay unchanged until the
 * second pass ends.
 */
#include "platform/desktop/TextPainter.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cfloat>
#include <fstream>

#include "platform/base/Log.h"

namespace tarn::desktop {
namespace {

constexpr float kAtlasPixels = 32;  // glyphs are drawn scaled from this size
constexpr std::size_t kCodepoints = 0x10000;
constexpr int kSimplifiedChineseFace = 2;  // in the Noto Sans CJK collection

// Reads the whole file; false when it can't be opened or the read comes up short. An empty file is
// a success with empty `out`.
bool loadFile(const std::filesystem::path& path, std::vector<char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(0);
    out.resize(size);
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

}  // namespace

// Reads *p before any check, so p must be below `end`. The bytes E4 BD A0 give length 3, then 0x4,
// 0x13D and 0x4F60 as six bits join at a time.
std::uint32_t nextCodepoint(const char*& p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || p + length > end) {
        ++p;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    std::uint32_t value = length == 1 ? c : c & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80) {
            // Stepping over the lead byte alone lets the byte that broke the sequence be read as
            // the start of the next character.
            ++p;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    p += length;
    return value;
}

TextPainter::TextPainter(Log& log, const std::filesystem::path& fontFile,
                         const std::vector<std::filesystem::path>& textFolders,
                         std::string_view extraCharacters)
    : requested_(kCodepoints, false) {
    if (!loadFile(fontFile, fontData_)) {
        log.warning("desktop: no font at " + fontFile.string() + "; only ASCII text can be shown");
        fontData_.clear();
    }
    for (std::uint32_t c = 0x20; c < 0x7F; ++c) {
        requested_[c] = true;
    }
    for (std::uint32_t c = 0xA0; c < 0x100; ++c) {
        requested_[c] = true;
    }
    addCharacters("…—–‘’“”•·×÷←↑→↓。，、：；！？（）《》【】「」『』～");
    addCharacters(extraCharacters);
    // Every text resource, whichever language is chosen later.
    for (const auto& folder : textFolders) {
        // With an error code, a folder that can't be opened gives an empty walk instead of an
        // exception.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::vector<char> text;
            if (entry.path().extension() == ".txt" && loadFile(entry.path(), text)) {
                addCharacters(std::string_view(text.data(), text.size()));
            }
        }
    }
    build();
    runs_.reserve(32);
    segments_.reserve(256);
    lineWidths_.reserve(32);
    lineHeights_.reserve(32);
}

void TextPainter::addCharacters(std::string_view utf8) {
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        const std::uint32_t c = nextCodepoint(p, end);
        // Control characters such as the newline need no glyph, and codepoints past the bitmap are
        // ignored.
        if (c >= 0x20 && c < kCodepoints && !requested_[c]) {
            requested_[c] = true;
            rebuild_ = true;
        }
    }
}

bool TextPainter::hasGlyph(std::uint32_t codepoint) const {
    return font_ && codepoint < kCodepoints &&
           font_->FindGlyphNoFallback(static_cast<ImWchar>(codepoint)) != nullptr;
}

void TextPainter::rebuildIfNeeded() {
    if (rebuild_) {
        build();
    }
}

void TextPainter::build() {
    rebuild_ = false;
    ImGuiIO& io = ImGui::GetIO();
    // Clearing frees the fonts, so font_ dangles from here until it is set again below. No draw
    // list still to be rendered may refer to the old atlas.
    io.Fonts->Clear();
    font_ = nullptr;
    ranges_.clear();
    // ImGui wants inclusive first and last pairs. Requests for 0x20-0x7E and 0xA0-0xFF become 20,
    // 7E, A0, FF and the closing 0. Starting at 1 keeps c - 1 in range.
    for (std::uint32_t c = 1; c < kCodepoints; ++c) {
        if (requested_[c] && !requested_[c - 1]) {
            ranges_.push_back(static_cast<std::uint16_t>(c));
        }
        if (requested_[c] && (c + 1 == kCodepoints || !requested_[c + 1])) {
            ranges_.push_back(static_cast<std::uint16_t>(c));
        }
    }
    ranges_.push_back(0);
    if (!fontData_.empty()) {
        ImFontConfig config;
        // The atlas borrows fontData_, so the same bytes serve the next build and Clear() does not
        // free them.
        config.FontDataOwnedByAtlas = false;
        config.FontNo = kSimplifiedChineseFace;
        config.OversampleH = 1;
        config.OversampleV = 1;
        config.PixelSnapH = false;
        font_ = io.Fonts->AddFontFromMemoryTTF(fontData_.data(), static_cast<int>(fontData_.size()),
                                               kAtlasPixels, &config,
                                               reinterpret_cast<const ImWchar*>(ranges_.data()));
    }
    if (!font_) {
        ImFontConfig config;
        config.SizePixels = kAtlasPixels;
        font_ = io.Fonts->AddFontDefault(&config);
    }
    // The texture must follow the new atlas, or glyph coordinates would point into the old
    // picture.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

void TextPainter::draw(ImDrawList& list, std::string_view text, float size, float scale,
                       std::uint32_t color, std::uint32_t shadow, const ImVec2& min,
                       const ImVec2& max) {
    if (text.empty() || !font_) {
        return;
    }
    // New characters show as the missing-glyph mark in this frame and properly after the next
    // rebuild.
    addCharacters(text);
    parseRichText(text, size, color, runs_);
    const float width = std::max(max.x - min.x, 1.0f);
    segments_.clear();
    lineWidths_.assign(1, 0.0f);
    lineHeights_.assign(1, 0.0f);
    float x = 0;
    int line = 0;
    // x carries over from run to run, so a change of colour or size does not break the line.
    for (const TextRun& run : runs_) {
        const float px = run.size * scale;
        const float fontScale = px / font_->FontSize;
        const char* p = run.text.data();
        const char* end = p + run.text.size();
        lineHeights_[static_cast<std::size_t>(line)] =
            std::max(lineHeights_[static_cast<std::size_t>(line)], px * 1.2f);
        while (p < end) {
            const char* lineEnd = std::find(p, end, '\n');
            const char* stop = lineEnd;
            if (p < lineEnd) {
                // Only the rest of the line is offered. If nothing fits after earlier text, stop
                // equals p and the code below starts a new line; at x == 0 that would loop
                // forever, hence the forced character.
                stop = font_->CalcWordWrapPositionA(fontScale, p, lineEnd, width - x);
                if (stop == p && x == 0) {
                    // Not even one character fits: take it anyway.
                    const char* q = p;
                    nextCodepoint(q, lineEnd);
                    stop = q;
                }
            }
            if (stop > p) {
                const float segmentWidth = font_->CalcTextSizeA(px, FLT_MAX, 0, p, stop).x;
                segments_.push_back({p, stop, px, run.color, x, line});
                x += segmentWidth;
                lineWidths_[static_cast<std::size_t>(line)] = x;
            }
            p = stop;
            // A newline is consumed alone, keeping the spaces after it; a wrap drops the spaces at
            // the break. A trailing newline leaves an empty last line, which counts, so such text
            // is left-aligned.
            const bool hardBreak = p < end && *p == '\n';
            if (hardBreak || p < lineEnd) {
                if (hardBreak) {
                    ++p;
                }
                while (!hardBreak && p < lineEnd && *p == ' ') {
                    ++p;
                }
                ++line;
                x = 0;
                lineWidths_.push_back(0);
                lineHeights_.push_back(px * 1.2f);
            }
        }
    }
    float total = 0;
    for (const float h : lineHeights_) {
        total += h;
    }
    const bool single = lineHeights_.size() == 1;
    const float shadowOffset = std::max(1.0f, 1.5f * scale);
    std::size_t current = 0;
    // Text taller than the rectangle sticks out equally above and below.
    float lineTop = (min.y + max.y - total) * 0.5f;
    for (std::size_t l = 0; l < lineHeights_.size(); ++l) {
        const float left = single ? (min.x + max.x - lineWidths_[l]) * 0.5f : min.x;
        for (; current < segments_.size() && segments_[current].line == static_cast<int>(l);
             ++current) {
            const Segment& s = segments_[current];
            // Runs of one line share its baseline.
            const float y = lineTop + (lineHeights_[l] - s.size * 1.2f) + s.size * 0.1f;
            list.AddText(font_, s.size, ImVec2(left + s.x + shadowOffset, y + shadowOffset), shadow,
                         s.begin, s.end);
            list.AddText(font_, s.size, ImVec2(left + s.x, y), s.color, s.begin, s.end);
        }
        lineTop += lineHeights_[l];
    }
}

}  // namespace tarn::desktop

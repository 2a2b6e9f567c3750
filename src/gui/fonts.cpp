#include "gui/fonts.h"

#include <algorithm>
#include <array>

#include <imgui.h>

namespace quorvel::gui {

namespace {

// Latin-1 (with "·"), Latin Extended-A, Cyrillic and the four arrows.
constexpr std::array<std::uint16_t, 7> glyph_ranges{
    0x0020, 0x017F,  // Basic Latin, Latin-1 Supplement, Latin Extended-A
    0x0400, 0x04FF,  // Cyrillic
    0x2190, 0x2193,  // ← ↑ → ↓
    0};

}  // namespace

std::span<const std::uint16_t> baked_glyph_ranges() { return glyph_ranges; }

ImFont* Fonts::pick(FontFamily family, float points) const {
    // A family baked at no size borrows the other's fonts.
    const bool mono = family == FontFamily::Monospace ? !m_monospace.empty()
                                                      : m_proportional.empty();
    const auto& baked = mono ? m_monospace : m_proportional;
    const float pixels = points * m_pixels_per_point;
    // Sizes are ascending: the first large enough, else the largest.
    for (const auto& candidate : baked)
        if (candidate.pixels >= pixels) return candidate.font;
    return baked.back().font;
}

ImVec2 Fonts::measure(FontFamily family, float points, std::string_view text,
                      float wrap_width) const {
    ImFont* font = pick(family, points);
    return font->CalcTextSizeA(points, FLT_MAX, wrap_width, text.data(),
                               text.data() + text.size());
}

void Fonts::draw(ImDrawList& list, FontFamily family, float points, ImVec2 top_left,
                 std::uint32_t color, std::string_view text, float wrap_width) const {
    list.AddText(pick(family, points), points, top_left, color, text.data(),
                 text.data() + text.size(), wrap_width);
}

std::span<const float> Fonts::sizes(FontFamily family) const {
    return family == FontFamily::Monospace ? m_monospace_sizes : m_proportional_sizes;
}

}  // namespace quorvel::gui

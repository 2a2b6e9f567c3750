#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "gui/textures.h"

namespace quorvel::support {

// A picture in a frame's draw lists: the name it was registered under and its screen
// rectangle and texture coordinates (points).
struct DrawnPicture {
    std::string name;
    ImVec2 min, max;
    ImVec2 uv_min, uv_max;
};

// A run of text in a frame's draw lists: its characters without the blanks (they draw
// nothing), the box of their glyphs and their colour. Text breaks into runs at each line, at
// each change of colour and where a gap wider than its glyphs are high separates two texts.
struct DrawnText {
    std::string text;
    ImVec2 min, max;
    ImU32 color = 0;
    [[nodiscard]] ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// What one frame of the GUI drew, read back from its draw data: pictures by the names their
// textures were registered under, texts by the glyphs of the font atlas. Knows nothing of
// what drew them. Read while the GUI context that drew is current (its fonts are looked up).
struct DrawProbe {
    std::vector<DrawnPicture> pictures;
    std::vector<DrawnText> texts;

    [[nodiscard]] std::vector<DrawnPicture> named(std::string_view name) const {
        std::vector<DrawnPicture> out;
        for (const auto& p : pictures)
            if (p.name == name) out.push_back(p);
        return out;
    }
    [[nodiscard]] bool shows(std::string_view name) const { return !named(name).empty(); }
    // The runs that read `text` (blanks left out).
    [[nodiscard]] std::vector<DrawnText> text(std::string_view text) const {
        std::string wanted;
        for (const char c : text)
            if (c != ' ') wanted += c;
        std::vector<DrawnText> out;
        for (const auto& t : texts)
            if (t.text == wanted) out.push_back(t);
        return out;
    }

    // Whether the texts drawn, run after run, hold `text` (blanks and line breaks left out),
    // so that a paragraph is found across the lines it was wrapped into.
    [[nodiscard]] bool shows_text(std::string_view text) const {
        std::string all, wanted;
        for (const auto& t : texts) all += t.text;
        for (const char c : text)
            if (c != ' ' && c != '\n') wanted += c;
        return all.find(wanted) != std::string::npos;
    }

    static DrawProbe read(const ImDrawData& data, const gui::TextureRegistry& registry) {
        // Every glyph of every font, by the corner of its place in the atlas.
        std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& glyph : font->Glyphs)
                if (glyph.Visible) glyphs[{glyph.U0, glyph.V0}] = &glyph;

        DrawProbe out;
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            for (const ImDrawCmd& command : list.CmdBuffer) {
                if (command.UserCallback || !registry.find(command.TextureId)) continue;
                const std::string& name = registry.find(command.TextureId)->name;
                for (unsigned i = 0; i + 6 <= command.ElemCount; i += 6) {
                    const ImDrawVert& a = list.VtxBuffer[command.VtxOffset +
                                                         list.IdxBuffer[command.IdxOffset + i]];
                    const ImDrawVert& c = list.VtxBuffer[command.VtxOffset +
                                                         list.IdxBuffer[command.IdxOffset + i + 2]];
                    out.pictures.push_back({name, a.pos, c.pos, a.uv, c.uv});
                }
            }
            out.read_texts(list, glyphs);
        }
        return out;
    }

private:
    void read_texts(const ImDrawList& list,
                    const std::map<std::pair<float, float>, const ImFontGlyph*>& glyphs) {
        const auto& v = list.VtxBuffer;
        bool open = false;  // the last run may go on
        for (int i = 0; i + 3 < v.Size;) {
            const auto found = glyphs.find({v[i].uv.x, v[i].uv.y});
            const ImFontGlyph* glyph = found == glyphs.end() ? nullptr : found->second;
            if (!glyph || v[i + 2].uv.x != glyph->U1 || v[i + 2].uv.y != glyph->V1) {
                open = false;
                ++i;
                continue;
            }
            const ImVec2 min = v[i].pos, max = v[i + 2].pos;
            DrawnText* run = open ? &texts.back() : nullptr;
            const float height = run ? std::max(run->max.y - run->min.y, max.y - min.y) : 0.0f;
            if (run && (run->color != v[i].col || min.x < run->max.x - 1.0f ||
                        min.x - run->max.x > height || min.y > run->max.y))
                run = nullptr;
            if (!run) {
                texts.push_back({{}, min, max, v[i].col});
                run = &texts.back();
            }
            append_utf8(run->text, glyph->Codepoint);
            run->min = {std::min(run->min.x, min.x), std::min(run->min.y, min.y)};
            run->max = {std::max(run->max.x, max.x), std::max(run->max.y, max.y)};
            open = true;
            i += 4;
        }
    }

    static void append_utf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
};

}  // namespace quorvel::support

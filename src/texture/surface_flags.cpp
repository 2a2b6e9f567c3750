/*
 * Maps a texture export's bool properties onto a polygon flag word by walking its property block
 * against a fixed name-to-bit table. It also answers two questions about a qualified texture name:
 * whether it names a window texture, and what its mask picture file is called. texture_poly_flags
 * pulls tags one at a time from the package's object reader. The two name helpers work on the
 * string alone and share no state with it.
 */
#include "texture/surface_flags.h"

#include "base/ascii.h"
#include "base/try.h"

#include <array>

namespace quorvel::texture {

namespace {

struct FlagRow {
    std::string_view name;
    std::uint32_t bit;
};

// Searched in order; the first matching row wins. "bBigWavy" and "bHighLedge" share a bit.
constexpr std::array<FlagRow, 24> flag_rows{{
    {"bInvisible", 0x1},
    {"bMasked", 0x2},
    {"bTransparent", 0x4},
    {"bNotSolid", 0x8},
    {"bEnvironment", 0x10},
    {"bSemisolid", 0x20},
    {"bModulate", 0x40},
    {"bFakeBackdrop", 0x80},
    {"bTwoSided", 0x100},
    {"bAutoUPan", 0x200},
    {"bAutoVPan", 0x400},
    {"bNoSmooth", 0x800},
    {"bBigWavy", 0x1000},
    {"bHighLedge", 0x1000},
    {"bSmallWavy", 0x2000},
    {"bLowShadowDetail", 0x8000},
    {"bNoMerge", 0x10000},
    {"bCloudWavy", 0x20000},
    {"bDirtyShadows", 0x40000},
    {"bSpecialLit", 0x100000},
    {"bGouraud", 0x200000},
    {"bHighShadowDetail", 0x800000},
    {"bPortal", 0x4000000},
    {"bMirrored", 0x8000000},
}};

// Compared whole against every part but the last, not searched for inside it.
constexpr std::array<std::string_view, 4> window_words{"window", "windows", "window frame",
                                                       "window frames"};

bool kept_in_filename(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
}

// The byte length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    // F0 to F4 start four bytes, E0 to EF three and C2 to DF two; F5 to FF, C0, C1, continuation
    // bytes and ASCII all count as one.
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

}  // namespace

std::expected<std::uint32_t, package::Error> texture_poly_flags(const package::Package& package,
                                                                std::size_t export_index) {
    package::ObjectReader in = QUORVEL_TRY(package.export_reader(export_index));
    std::uint32_t flags = 0;
    while (const auto tag = QUORVEL_TRY(in.next_property())) {
        // A flag-named tag of another kind is skipped and leaves its bit alone.
        if (tag->kind != package::property_kind_bool) continue;
        const std::string_view name = in.tag_name(*tag);
        for (const FlagRow& row : flag_rows) {
            if (!base::ascii_iequals(name, row.name)) continue;
            // A false value clears the bit, so a later tag undoes an earlier one: "bBigWavy" true
            // then "bHighLedge" false leaves 0x1000 clear.
            if (tag->bool_value.value_or(false))
                flags |= row.bit;
            else
                flags &= ~row.bit;
            break;
        }
    }
    return flags;
}

bool is_window_texture_name(std::string_view name) {
    const std::size_t last_dot = name.rfind('.');
    const std::string_view last =
        last_dot == std::string_view::npos ? name : name.substr(last_dot + 1);
    // The last part is searched for "window" anywhere, ignoring case, so
    // "Pkg.Glass.StainedWindow3" is a window texture.
    if (base::ascii_lower(last).find("window") != std::string::npos) return true;
    if (last_dot == std::string_view::npos) return false;

    std::string_view rest = name.substr(0, last_dot);
    while (true) {
        // Splits the remaining parts on dots; "Pkg.Window Frames.Pane" matches at its second part.
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        for (const std::string_view word : window_words)
            if (base::ascii_iequals(part, word)) return true;
        if (dot == std::string_view::npos) return false;
        rest.remove_prefix(dot + 1);
    }
}

std::string window_mask_filename(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (kept_in_filename(c)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        out += '_';
        // A multi-byte character counts once: skip its continuation bytes.
        std::size_t length = sequence_length(c);
        std::size_t next = i + 1;
        while (next < name.size() && next < i + length &&
               (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80)
            ++next;
        i = next;
    }
    out += ".png";
    return out;
}

}  // namespace quorvel::texture

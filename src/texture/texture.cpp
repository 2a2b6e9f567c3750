/*
 * Decodes exports of the four texture classes into Texture values, follows WetTexture source
 * chains and turns palette indices into RGBA. parse reads one export: the class name picks a
 * ClassKind, and each property tag goes first through apply_property's name table, then, if not
 * taken, to apply_flag. After the block come the mip array and, for fire textures, the spark
 * array. Texture::decode calls parse along WetTexture source references, then walks the chain
 * backwards to carry the deepest source's first mip forward and build drop lists. Only the first
 * export gets a canvas.
 */
#include "texture/texture.h"

#include "base/ascii.h"
#include "base/checked.h"
#include "base/try.h"
#include "texture/decode.h"
#include "texture/detail/lift.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace quorvel::texture {

namespace {

using detail::lift;
using package::PropertyTag;

// Property kind codes compared with PropertyTag::kind; a row of apply_property takes a tag only
// when its kind matches the one the row reads.
constexpr std::uint8_t kind_byte = 1;
constexpr std::uint8_t kind_int = 2;
constexpr std::uint8_t kind_bool = 3;
constexpr std::uint8_t kind_float = 4;
constexpr std::uint8_t kind_object = 5;
constexpr std::uint8_t kind_struct = 10;

// Upper bound on NumDrops, checked in decode_water_drops before any slots are made.
constexpr std::size_t max_water_drops = 256;
// The range a fire texture's SparksLimit is clamped to in parse.
constexpr std::size_t min_spark_limit = 4;
constexpr std::size_t max_spark_limit = 8192;
constexpr std::string_view texture_classes = "Texture, WetTexture, FireTexture, or IceTexture";

enum class ClassKind : std::uint8_t { Plain, Wet, Fire, Ice };

std::uint8_t byte_at(std::span<const std::byte> bytes, std::size_t i) {
    return std::to_integer<std::uint8_t>(bytes[i]);
}

// Everything one export's bytes say, before a WetTexture's source is looked at. The canvas
// size is already checked, but the canvas itself is made only for the texture returned.
struct Parsed {
    ClassKind kind = ClassKind::Plain;
    Texture texture;  // procedural: settings set, mips still empty
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    // From NumDrops; it stays 0 when absent, which makes the drop list empty.
    std::size_t declared_drops = 0;
    // The (array index, drop) pairs of the Drops tags in file order, turned into a list by
    // decode_water_drops.
    std::vector<std::pair<std::size_t, WaterDrop>> raw_drops;
};

// The property block's values that do not live in the Texture itself.
struct Block {
    // UClamp and VClamp, when present, win over USize and VSize for the canvas size.
    std::optional<std::uint32_t> u_clamp, v_clamp;
    // Set by any Palette tag of object kind; parse fails without one, whatever the class.
    bool has_palette = false;
    // Kept signed as read; parse clamps it to min_spark_limit..max_spark_limit and clamps
    // active_sparks to the result.
    std::int32_t spark_limit = static_cast<std::int32_t>(FireTexture{}.spark_limit);
    std::int32_t active_sparks = 0;
};

std::expected<std::int32_t, Error> read_count(package::ObjectReader& in, std::string_view field) {
    // The offset is taken before reading so a NegativeCount error points at the count itself.
    const std::size_t at = in.offset();
    const auto value = QUORVEL_TRY(lift(in.read_i32()));
    if (value < 0) return std::unexpected(Error{NegativeCount{field, value, at}});
    return value;
}

// Applies one tag to the texture. Returns false when no row of the table takes it (by name
// and kind), so the caller can try the surface flags.
std::expected<bool, Error> apply_property(const package::ObjectReader& block,
                                          const PropertyTag& tag, ClassKind kind, Parsed& out,
                                          Block& extra) {
    const std::string_view name = block.tag_name(tag);
    auto in = block.property_reader(tag);
    Texture& t = out.texture;
    // Both records are dereferenced unconditionally, which needs parse to emplace wet, ice and
    // fire before reading the block.
    IceTexture& ice = *t.ice;
    FireTexture& fire = *t.fire;

    // Each helper returns false without reading when the tag's kind is not the one it expects, so
    // a mistyped property is passed on to apply_flag instead of failing.
    const auto u8 = [&](std::uint8_t& field) -> std::expected<bool, Error> {
        if (tag.kind != kind_byte) return false;
        field = QUORVEL_TRY(lift(in.read_u8()));
        return true;
    };
    const auto u32 = [&](std::optional<std::uint32_t>& field) -> std::expected<bool, Error> {
        if (tag.kind != kind_int) return false;
        field = QUORVEL_TRY(lift(in.read_u32()));
        return true;
    };
    const auto f32 = [&](float& field) -> std::expected<bool, Error> {
        if (tag.kind != kind_float) return false;
        field = QUORVEL_TRY(lift(in.read_f32()));
        return true;
    };
    const auto object = [&](package::ObjectReference& field) -> std::expected<bool, Error> {
        if (tag.kind != kind_object) return false;
        field = QUORVEL_TRY(lift(in.read_object_reference()));
        return true;
    };
    const auto boolean = [&](bool& field) -> std::expected<bool, Error> {
        if (tag.kind != kind_bool) return false;
        field = tag.bool_value.value_or(false);
        return true;
    };
    const auto count = [&](std::int32_t& field,
                           std::string_view text) -> std::expected<bool, Error> {
        if (tag.kind != kind_int) return false;
        field = QUORVEL_TRY(read_count(in, text));
        return true;
    };

    // Names here match exactly, case included, unlike apply_flag.
    if (name == "USize") return u32(t.u_size);
    if (name == "VSize") return u32(t.v_size);
    if (name == "UClamp") return u32(extra.u_clamp);
    if (name == "VClamp") return u32(extra.v_clamp);
    if (name == "Palette") {
        const bool taken = QUORVEL_TRY(object(t.palette));
        // A later Palette tag overwrites the reference; the flag stays set once any was taken.
        extra.has_palette = extra.has_palette || taken;
        return taken;
    }
    if (name == "MacroTexture") return object(t.macro_texture);
    if (name == "DetailTexture") return object(t.detail_texture);
    if (name == "AnimNext") return object(t.anim_next);
    if (name == "MinFrameRate") return f32(t.min_frame_rate);
    if (name == "MaxFrameRate") return f32(t.max_frame_rate);
    if (name == "DrawScale") return f32(t.draw_scale);
    if (name == "PrimeCount") return u8(t.prime_count);
    if (name == "SourceTexture") {
        // One SourceTexture feeds both the wet and the ice record, whichever class this turns out
        // to be.
        const bool taken = QUORVEL_TRY(object(t.wet->source_texture));
        if (taken) ice.source_texture = t.wet->source_texture;
        return taken;
    }
    if (name == "GlassTexture") return object(ice.glass_texture);
    if (name == "PanningStyle") {
        // Only ice textures give the byte a meaning; elsewhere a bad value is no error.
        if (kind != ClassKind::Ice || tag.kind != kind_byte) return false;
        const auto style = QUORVEL_TRY(lift(in.read_u8()));
        // Values 0 to 4 are accepted; 5 or more fails the decode.
        if (style > 4) return std::unexpected(Error{UnsupportedIcePanningStyle{style}});
        ice.panning_style = style;
        return true;
    }
    if (name == "TimeMethod") {
        const bool taken = QUORVEL_TRY(u8(ice.time_method));
        // Any nonzero byte counts as 1; for example, 7 becomes 1.
        if (ice.time_method != 0) ice.time_method = 1;
        return taken;
    }
    if (name == "HorizPanSpeed") return u8(ice.horiz_pan_speed);
    if (name == "VertPanSpeed") return u8(ice.vert_pan_speed);
    if (name == "Frequency") return u8(ice.frequency);
    if (name == "Amplitude") return u8(ice.amplitude);
    if (name == "MoveIce") return boolean(ice.move_ice);
    if (name == "MasterCount") return f32(ice.master_count);
    if (name == "UDisplace") return f32(ice.u_displace);
    if (name == "VDisplace") return f32(ice.v_displace);
    if (name == "UPosition") return f32(ice.u_position);
    if (name == "VPosition") return f32(ice.v_position);
    if (name == "NumDrops") {
        std::int32_t drops = 0;
        // Read as a count so a negative value fails here; the 256 cap is checked later in
        // decode_water_drops.
        const bool taken = QUORVEL_TRY(count(drops, "water drops"));
        if (taken) out.declared_drops = static_cast<std::size_t>(drops);
        return taken;
    }
    if (name == "Drops") {
        if (tag.kind != kind_struct) return false;
        // Elements without an array index go to slot 0; each must be exactly 8 bytes.
        const std::size_t index = tag.array_index.value_or(0);
        if (tag.size() != 8)
            return std::unexpected(Error{InvalidWaterDropLength{index, tag.size()}});
        const auto bytes = QUORVEL_TRY(lift(in.read_bytes(8)));
        out.raw_drops.emplace_back(index, WaterDrop::from_bytes(bytes.first<8>()));
        return true;
    }
    // Kept signed in Block and clamped only once the whole block is read.
    if (name == "SparksLimit") return count(extra.spark_limit, "fire spark limit");
    if (name == "NumSparks") return count(extra.active_sparks, "active fire sparks");
    if (name == "SparkType") return u8(fire.spark_type);
    if (name == "RenderHeat") return u8(fire.render_heat);
    if (name == "bRising") return boolean(fire.rising);
    if (name == "FX_Heat") return u8(fire.fx_heat);
    if (name == "FX_Size") return u8(fire.fx_size);
    if (name == "FX_AuxSize") return u8(fire.fx_aux_size);
    if (name == "FX_Area") return u8(fire.fx_area);
    if (name == "FX_Frequency") return u8(fire.fx_frequency);
    if (name == "FX_Phase") return u8(fire.fx_phase);
    if (name == "FX_HorizSpeed") return u8(fire.fx_horiz_speed);
    if (name == "FX_VertSpeed") return u8(fire.fx_vert_speed);
    if (name == "DrawMode") return u8(fire.draw_mode);
    return false;
}

// The nine surface flags match their names without regard to case.
void apply_flag(std::string_view name, const PropertyTag& tag, Texture& t) {
    if (tag.kind != kind_bool) return;
    const bool value = tag.bool_value.value_or(false);
    const std::pair<std::string_view, bool*> flags[] = {
        {"bInvisible", &t.invisible},        {"bMasked", &t.masked},
        {"bTransparent", &t.transparent},    {"bModulate", &t.modulate},
        {"bFakeBackdrop", &t.fake_backdrop}, {"bTwoSided", &t.two_sided},
        {"bNoSmooth", &t.no_smooth},         {"bPortal", &t.portal},
        {"bMirrored", &t.mirrored},
    };
    // Matched ignoring case, so "BMASKED" sets masked; only names apply_property did not take get
    // here.
    for (const auto& [flag, field] : flags)
        if (base::ascii_iequals(name, flag)) *field = value;
}

std::uint8_t floor_log2(std::uint32_t v) {
    // bit_width minus one: 256 gives 8, 300 gives 8 and 1 gives 0; 0 is mapped to 0 separately.
    return v == 0 ? 0 : static_cast<std::uint8_t>(std::bit_width(v) - 1);
}

std::expected<void, Error> check_canvas(std::uint32_t width, std::uint32_t height) {
    if (width > max_canvas_side || height > max_canvas_side)
        return std::unexpected(Error{CanvasTooLarge{width, height}});
    return {};
}

// Reads one export: class, property block, mips and (fire) sparks; the canvas size is
// checked but not allocated, and a WetTexture's source and drops are left to the caller.
std::expected<Parsed, Error> parse(const package::Package& package, std::size_t export_index) {
    const auto class_name = QUORVEL_TRY(export_class_name(package, export_index));
    Parsed out;
    if (class_name == "Texture")
        out.kind = ClassKind::Plain;
    else if (class_name == "WetTexture")
        out.kind = ClassKind::Wet;
    else if (class_name == "FireTexture")
        out.kind = ClassKind::Fire;
    else if (class_name == "IceTexture")
        out.kind = ClassKind::Ice;
    else
        return std::unexpected(
            Error{WrongClass{std::string{texture_classes}, std::string{class_name}}});

    auto in = QUORVEL_TRY(lift(package.export_reader(export_index)));
    Texture& t = out.texture;
    // Rows are read whatever the class, so every record exists while the block is read;
    // the ones that do not belong to the class are dropped afterwards.
    t.wet.emplace();
    t.ice.emplace();
    t.fire.emplace();
    Block extra;
    // Each tag goes to apply_property first, and only an untaken one goes to apply_flag; any read
    // error stops the decode.
    while (const auto tag = QUORVEL_TRY(lift(in.next_property()))) {
        const bool taken = QUORVEL_TRY(apply_property(in, *tag, out.kind, out, extra));
        if (!taken) apply_flag(in.tag_name(*tag), *tag, t);
    }
    if (!extra.has_palette)
        return std::unexpected(Error{MissingPalette{package.summary.package, export_index}});

    // From package version 63, each mip's pixel array is preceded by the offset the reader must
    // reach after it, and a mismatch fails the decode.
    const bool lazy_ends = package.summary.version >= 63;
    const auto mip_count = QUORVEL_TRY(lift(in.read_u8()));
    std::optional<std::pair<std::uint32_t, std::uint32_t>> first_size;
    for (std::size_t mip = 0; mip < mip_count; ++mip) {
        std::optional<std::uint32_t> lazy_end;
        if (lazy_ends) lazy_end = QUORVEL_TRY(lift(in.read_u32()));
        const std::size_t count_at = in.offset();
        const auto count = QUORVEL_TRY(lift(in.read_compact_index()));
        if (count < 0) return std::unexpected(Error{NegativeCount{"mip pixels", count, count_at}});
        const auto pixels = QUORVEL_TRY(lift(in.read_bytes(static_cast<std::size_t>(count))));
        if (lazy_end && in.offset() != *lazy_end)
            return std::unexpected(Error{InvalidLazyArrayEnd{package.summary.package, export_index,
                                                             mip, *lazy_end, in.offset()}});
        const auto width = QUORVEL_TRY(lift(in.read_u32()));
        const auto height = QUORVEL_TRY(lift(in.read_u32()));
        const auto u_bits = QUORVEL_TRY(lift(in.read_u8()));
        const auto v_bits = QUORVEL_TRY(lift(in.read_u8()));
        // width x height must fit in size_t for every class, even where the mip is discarded.
        const auto texels = base::checked_mul<std::size_t>(width, height);
        if (!texels) return std::unexpected(Error{InvalidMipDimensions{width, height}});
        // The first mip's size is the canvas size of last resort.
        if (!first_size) first_size.emplace(width, height);
        // Procedural classes read past their stored mips without keeping them; only a plain
        // texture needs width x height pixel bytes, for example 4096 for 64 x 64.
        if (out.kind != ClassKind::Plain) continue;
        if (*texels != pixels.size())
            return std::unexpected(Error{InvalidMipLength{mip, width, height, pixels.size()}});
        MipLevel level{{}, width, height, u_bits, v_bits};
        level.data.resize(pixels.size());
        // memcpy is skipped for an empty mip because an empty span's data pointer may be null.
        if (!pixels.empty()) std::memcpy(level.data.data(), pixels.data(), pixels.size());
        t.mips.push_back(std::move(level));
    }

    if (out.kind == ClassKind::Plain) {
        t.wet.reset();
        t.ice.reset();
        t.fire.reset();
        return out;
    }

    // UClamp, else USize, else the first mip's width, else 0: USize 128, UClamp 64 and a 256-wide
    // mip give 64.
    out.canvas_width =
        extra.u_clamp.value_or(t.u_size.value_or(first_size ? first_size->first : 0));
    out.canvas_height =
        extra.v_clamp.value_or(t.v_size.value_or(first_size ? first_size->second : 0));
    // Checked here so an oversize canvas fails before decode allocates it.
    QUORVEL_TRY(check_canvas(out.canvas_width, out.canvas_height));

    if (out.kind != ClassKind::Wet) t.wet.reset();
    if (out.kind != ClassKind::Ice) t.ice.reset();
    if (out.kind != ClassKind::Fire) {
        t.fire.reset();
        return out;
    }

    FireTexture& fire = *t.fire;
    // After the mips, a fire texture stores a compact count of 8-byte sparks; count x 8
    // overflowing size_t is InvalidFireSparkCount.
    const std::size_t count_at = in.offset();
    const auto count = QUORVEL_TRY(lift(in.read_compact_index()));
    if (count < 0) return std::unexpected(Error{NegativeCount{"fire sparks", count, count_at}});
    const auto byte_count = base::checked_mul<std::size_t>(static_cast<std::size_t>(count), 8);
    if (!byte_count)
        return std::unexpected(Error{InvalidFireSparkCount{static_cast<std::size_t>(count)}});
    const auto bytes = QUORVEL_TRY(lift(in.read_bytes(*byte_count)));
    // read_count ruled out negatives, so the cast is exact; SparksLimit 2 becomes 4 and 10000
    // becomes 8192.
    fire.spark_limit =
        std::clamp(static_cast<std::size_t>(extra.spark_limit), min_spark_limit, max_spark_limit);
    // The spark list is always spark_limit long. With a limit of 4, six stored sparks keep the
    // first four, and two stored sparks are followed by two defaults.
    fire.sparks.assign(fire.spark_limit, FireSpark{});
    for (std::size_t i = 0; i < fire.spark_limit && i * 8 < bytes.size(); ++i)
        fire.sparks[i] = FireSpark::from_bytes(bytes.subspan(i * 8).first<8>());
    // NumSparks never exceeds the limit.
    fire.active_sparks = std::min(static_cast<std::size_t>(extra.active_sparks), fire.spark_limit);
    return out;
}

}  // namespace

WaterDrop WaterDrop::from_bytes(std::span<const std::byte, 8> bytes) {
    WaterDrop drop;
    drop.kind = byte_at(bytes, 0);
    drop.depth = byte_at(bytes, 1);
    drop.x = byte_at(bytes, 2);
    drop.y = byte_at(bytes, 3);
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    drop.params = static_cast<std::uint32_t>(byte_at(bytes, 4)) |
                  static_cast<std::uint32_t>(byte_at(bytes, 5)) << 8 |
                  static_cast<std::uint32_t>(byte_at(bytes, 6)) << 16 |
                  static_cast<std::uint32_t>(byte_at(bytes, 7)) << 24;
    return drop;
}

std::expected<Texture, Error> Texture::decode(const package::Package& package,
                                              std::size_t export_index) {
    // A WetTexture shows its source's first mip, and that source may itself be wet. The chain
    // is walked with a list, not recursion, and ends at the first export already in it (a
    // texture that is, directly or not, its own source keeps a blank canvas).
    std::vector<Parsed> chain;
    std::vector<bool> visited;  // sized once the first parse has checked the index
    std::size_t next = export_index;
    for (;;) {
        chain.push_back(QUORVEL_TRY(parse(package, next)));
        visited.resize(package.summary.exports.size());
        visited[next] = true;
        const Parsed& last = chain.back();
        if (last.kind != ClassKind::Wet) break;
        const auto& source = last.texture.wet->source_texture;
        // An import or null source ends the chain at this wet texture, whose canvas then stays
        // blank.
        if (!source.is_export()) break;
        // An index beyond the export table is not marked, so it is followed and parse reports the
        // bad index.
        if (source.index < visited.size() && visited[source.index]) break;
        next = source.index;
    }

    // Back from the end of the chain: each wet texture takes its source's first mip when the
    // sizes agree; only the texture returned gets a canvas of its own. A source's pixels are
    // carried along (or are known to be blank) instead of being copied at every link.
    std::optional<std::vector<std::uint8_t>> carried;  // nothing: blank
    std::optional<std::pair<std::uint32_t, std::uint32_t>> carried_size;
    const Parsed& tail = chain.back();
    // A plain tail carries its first mip. A procedural tail (fire, ice, or a wet texture whose
    // chain stopped) carries only its canvas size, with blank pixels.
    if (tail.kind == ClassKind::Plain) {
        if (!tail.texture.mips.empty()) {
            carried = tail.texture.mips.front().data;
            carried_size.emplace(tail.texture.mips.front().width, tail.texture.mips.front().height);
        }
    } else {
        carried_size.emplace(tail.canvas_width, tail.canvas_height);
    }
    for (std::size_t k = chain.size(); k-- > 0;) {
        Parsed& link = chain[k];
        // Each earlier link keeps the carried pixels only if its canvas matches their size; once
        // reset, they stay blank for every link before it. With a plain 64 x 64 source, wet B at
        // 64 x 64 and wet A at 128 x 128, B matches but A's canvas stays blank.
        if (k + 1 < chain.size()) {
            const std::pair size{link.canvas_width, link.canvas_height};
            if (carried_size != size) carried.reset();
            carried_size = size;
        }
        // Drops are decoded for every wet link, so a bad drop list in a source fails the head's
        // decode too.
        if (link.kind == ClassKind::Wet)
            link.texture.wet->drops =
                QUORVEL_TRY(decode_water_drops(link.declared_drops, link.raw_drops));
    }

    Parsed& head = chain.front();
    Texture out = std::move(head.texture);
    if (head.kind == ClassKind::Plain) return out;
    MipLevel canvas = QUORVEL_TRY(empty_mip(head.canvas_width, head.canvas_height));
    // carried here holds exactly canvas_width x canvas_height bytes. A plain mip's length was
    // checked against its size in parse, and that size matched every canvas on the way.
    if (chain.size() > 1 && carried) canvas.data = std::move(*carried);
    out.mips.push_back(std::move(canvas));
    return out;
}

std::expected<std::vector<std::uint8_t>, Error> Texture::rgba(std::size_t mip_index,
                                                              const Palette& palette,
                                                              bool masked) const {
    if (mip_index >= mips.size()) return std::unexpected(Error{MissingMip{mip_index}});
    return texture::rgba(mips[mip_index].data, palette, masked);
}

std::expected<std::vector<WaterDrop>, Error> decode_water_drops(
    std::size_t declared_count, std::span<const std::pair<std::size_t, WaterDrop>> drops) {
    if (declared_count > max_water_drops)
        return std::unexpected(Error{InvalidWaterDropCount{declared_count}});
    std::vector<std::optional<WaterDrop>> slots(declared_count);
    std::size_t available = 0;
    for (const auto& [index, drop] : drops) {
        // Pairs past the declared count are ignored and not counted.
        if (index >= declared_count) continue;
        slots[index] = drop;
        // A repeated index overwrites its slot but counts again, so available counts pairs:
        // declared 3 with indices 0, 0, 1 fails as MissingWaterDrops{3, 3}.
        ++available;
    }
    std::vector<WaterDrop> out;
    out.reserve(declared_count);
    for (const auto& slot : slots) {
        // A declared count of 0 yields an empty list; any empty slot fails.
        if (!slot) return std::unexpected(Error{MissingWaterDrops{declared_count, available}});
        out.push_back(*slot);
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, Error> rgba(std::span<const std::uint8_t> indices,
                                                     const Palette& palette, bool masked) {
    std::vector<std::uint8_t> out;
    out.reserve(indices.size() * 4);
    const std::size_t count = palette.colors.size();
    for (const std::uint8_t index : indices) {
        // The range check comes before the mask test, so index 0 fails against an empty palette
        // even when masked; with 16 colours, index 20 fails.
        if (index >= count) return std::unexpected(Error{PaletteIndexOutOfRange{index, count}});
        // The mask ignores palette entry 0's own colour.
        if (masked && index == 0) {
            out.insert(out.end(), {0, 0, 0, 0});
            continue;
        }
        const Color& c = palette.colors[index];
        out.insert(out.end(), {c.r, c.g, c.b, c.a});
    }
    return out;
}

std::expected<MipLevel, Error> empty_mip(std::uint32_t width, std::uint32_t height) {
    // Checked first so an oversize canvas is never allocated.
    QUORVEL_TRY(check_canvas(width, height));
    MipLevel out;
    // Widened before multiplying; after the check this is at most 1024 x 1024 bytes.
    out.data.assign(static_cast<std::size_t>(width) * height, 0);
    out.width = width;
    out.height = height;
    // A 100-wide canvas gets u_bits 6.
    out.u_bits = floor_log2(width);
    out.v_bits = floor_log2(height);
    return out;
}

}  // namespace quorvel::texture

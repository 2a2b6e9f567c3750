/*
 * Reads light settings from actor exports and turns brightness, hue and saturation bytes into
 * colours. decode_light and decode_ambient both walk an export's tagged properties through
 * each_property, which passes each tag to a lambda. The lambda matches the tag by name and kind
 * and writes into a struct that starts from its defaults; it skips tags it does not recognise.
 * decode_level_ambient finds the level, then its first LevelInfo actor, and reads that actor's
 * ambient bytes. light_color turns brightness into an intensity, and hue_color spreads that
 * intensity over three channels by hue sector.
 */
#include "map/lighting.h"

#include "base/try.h"
#include "map/level.h"

#include <cmath>
#include <string_view>

namespace quorvel::map {

namespace {

// These are the tag kinds the visitors compare against; tags of any other kind are ignored.
constexpr std::uint8_t kind_byte = 1;
constexpr std::uint8_t kind_bool = 3;

// sqrt(255) times this is 104, the brightest channel value before the division by 255.
constexpr float brightness_scale = 6.5127349f;

// Pairs a byte property name with the LightActor member it sets, so one loop covers all ten byte
// settings.
struct ByteRow {
    std::string_view name;
    std::uint8_t LightActor::*field;
};

// Names are compared exactly, and a tag that matches no row leaves every member at its default.
constexpr ByteRow light_bytes[] = {
    {"LightType", &LightActor::light_type},
    {"LightEffect", &LightActor::light_effect},
    {"LightBrightness", &LightActor::light_brightness},
    {"LightHue", &LightActor::light_hue},
    {"LightSaturation", &LightActor::light_saturation},
    {"LightRadius", &LightActor::light_radius},
    {"LightCone", &LightActor::light_cone},
    {"VolumeBrightness", &LightActor::volume_brightness},
    {"VolumeFog", &LightActor::volume_fog},
    {"VolumeRadius", &LightActor::volume_radius},
};

struct BoolRow {
    std::string_view name;
    bool LightActor::*field;
};

// Bool tags keep their value in the tag itself, not in the value bytes, so no read is made for
// them.
constexpr BoolRow light_bools[] = {
    {"bDarkLight", &LightActor::dark_light},
    {"bCorona", &LightActor::corona},
    {"bSpecialLit", &LightActor::special_lit},
};

// Visits every tag of an actor's property block (after its state frame) with a reader over
// the tag's value; `visit` stores what it recognises.
template <typename Visit>
std::expected<void, Error> each_property(const package::Package& package,
                                         std::size_t export_index, Visit visit) {
    package::ObjectReader in = QUORVEL_TRY(package.export_reader(export_index));
    // The object's state frame comes before the properties and is read with the export's object
    // flags, which brings the reader to the first tag.
    QUORVEL_TRY(in.read_object_stack(package.summary.exports[export_index].object_flags));
    // An empty result from next_property ends the block and the loop; a read error ends the walk
    // with that error.
    while (const auto tag = QUORVEL_TRY(in.next_property())) {
        // A tag with no struct name, or one whose name cannot be looked up, gets an empty
        // optional, which neither struct comparison below matches.
        const auto struct_name = tag->struct_name ? package.summary.name(*tag->struct_name)
                                                  : std::optional<std::string_view>{};
        package::ObjectReader value = in.property_reader(*tag);
        // An error from the visitor stops the walk, so later tags are not read.
        QUORVEL_TRY(visit(in.tag_name(*tag), *tag, struct_name, value));
    }
    return {};
}

}  // namespace

std::expected<LightActor, Error> decode_light(const package::Package& package,
                                              std::size_t export_index) {
    LightActor light;
    QUORVEL_TRY(each_property(
        package, export_index,
        [&](std::string_view name, const package::PropertyTag& tag,
            std::optional<std::string_view> struct_name,
            package::ObjectReader& value) -> std::expected<void, Error> {
            // Location and Rotation count only with the expected struct name; a Location tag
            // holding another struct type is skipped.
            if (tag.kind == package::property_kind_struct) {
                if (name == "Location" && struct_name == "Vector")
                    light.location = QUORVEL_TRY(read_vec3(value));
                else if (name == "Rotation" && struct_name == "Rotator")
                    light.rotation = QUORVEL_TRY(read_rotator(value));
            } else if (tag.kind == kind_byte) {
                // Each tag is matched against every row, so a repeated tag later in the block
                // overwrites the earlier value.
                for (const auto& row : light_bytes)
                    if (row.name == name) light.*row.field = QUORVEL_TRY(value.read_u8());
            } else if (tag.kind == kind_bool) {
                // A bool tag with no stored value sets the flag to false.
                for (const auto& row : light_bools)
                    if (row.name == name) light.*row.field = tag.bool_value.value_or(false);
            }
            return {};
        }));
    return light;
}

std::expected<AmbientLight, Error> decode_ambient(const package::Package& package,
                                                  std::size_t export_index) {
    AmbientLight ambient;
    QUORVEL_TRY(each_property(
        package, export_index,
        [&](std::string_view name, const package::PropertyTag& tag, std::optional<std::string_view>,
            package::ObjectReader& value) -> std::expected<void, Error> {
            // Only byte tags are read, so an AmbientBrightness tag of another kind leaves the
            // default.
            if (tag.kind != kind_byte) return {};
            if (name == "AmbientBrightness")
                ambient.brightness = QUORVEL_TRY(value.read_u8());
            else if (name == "AmbientHue")
                ambient.hue = QUORVEL_TRY(value.read_u8());
            else if (name == "AmbientSaturation")
                ambient.saturation = QUORVEL_TRY(value.read_u8());
            return {};
        }));
    return ambient;
}

std::expected<AmbientLight, Error> decode_level_ambient(const package::Package& package) {
    // Without any Level export this fails. A level with no LevelInfo actor returns the default
    // ambient: brightness 0 and saturation 255, which is black.
    const auto level_index = find_level_export(package.summary);
    if (!level_index) return std::unexpected(Error{MissingLevel{}});
    const Level level = QUORVEL_TRY(Level::decode(package, *level_index));
    const auto& exports = package.summary.exports;
    for (const auto& actor : level.actors) {
        // Imports, None and out-of-range entries are skipped instead of failing, because
        // Level::decode does not check its actor references.
        if (!actor.is_export() || actor.index >= exports.size()) continue;
        if (export_class_name(package.summary, actor.index) != "LevelInfo") continue;
        // Only the first LevelInfo is read, and any decode error from it is returned as is.
        return decode_ambient(package, actor.index);
    }
    return AmbientLight{};
}

glm::vec3 light_color(std::uint8_t brightness, std::uint8_t hue, std::uint8_t saturation) {
    // Brightness 0 is black. At saturation 250 to 255 it still reaches hue_color, which gives
    // black for intensity 0.
    if (saturation <= 249 && brightness == 0) return glm::vec3{0.0f};
    // Intensity grows with the square root of brightness: 255 gives 15.97 × 6.513 ≈ 104, and 64
    // gives 8 × 6.513 ≈ 52.1.
    return hue_color(std::sqrt(static_cast<float>(brightness)) * brightness_scale, hue,
                     saturation);
}

glm::vec3 hue_color(float intensity, std::uint8_t hue, std::uint8_t saturation) {
    // Saturation 250 and up gives plain grey at full intensity; intensity 104 gives about 0.408 on
    // every channel.
    if (saturation > 249) return glm::vec3{intensity / 255.0f};
    // w is the low channel's level on a scale of 104. Saturation 200 gives 80, raised to 82
    // because it is over 32; saturation 0 gives 0, a pure hue.
    float w = static_cast<float>(saturation) / 2.5f;
    if (w > 32.0f) w = w + 2.0f;
    const float low = w * intensity / 104.0f;
    // Hue splits into three sectors of 85, and f is the position within one. Hue 100 gives x ≈
    // 1.176, which is sector 1 with f ≈ 0.176.
    const float x = static_cast<float>(hue) / 85.0f;
    const float f = x - std::trunc(x);
    const float fall = intensity * (1.0f - f) + low * f;
    const float rise = intensity * f + low * (1.0f - f);
    glm::vec3 color;
    // In each sector one channel falls from full to low while the next rises. Hue 254 is almost
    // pure red, but hue 255 gives x = 3 and f = 0, which is pure blue.
    if (hue < 85)
        color = {fall, rise, low};
    else if (hue < 170)
        color = {low, fall, rise};
    else
        color = {rise, low, fall};
    return color / 255.0f;
}

}  // namespace quorvel::map

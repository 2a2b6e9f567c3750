/*
 * Decodes the property list of an actor export into ActorProperties using a fixed table. Each row
 * gives a property name, the tag kind it must have, an optional struct name, and a store function.
 * decode walks the tags, finds the row by name, and skips the tag on any mismatch. Otherwise it
 * hands the store function a reader over just that property's value. MultiSkins entries are stored
 * by array index, and indices past max_multi_skins are counted and reported in one warning.
 * Actor::decode reads the export's object stack before the properties.
 */
#include "map/actor.h"

#include <array>
#include <string_view>

#include "base/log.h"
#include "base/try.h"

namespace quorvel::map {

namespace {

using package::ObjectReader;
using package::PropertyTag;
using Props = ActorProperties;

// Compared directly with tag->kind. A row applies only when they are equal.
constexpr std::uint8_t kind_byte = 1;
constexpr std::uint8_t kind_bool = 3;
constexpr std::uint8_t kind_float = 4;
constexpr std::uint8_t kind_object = 5;
constexpr std::uint8_t kind_name = 6;
constexpr std::uint8_t kind_struct = 10;

using Store = std::expected<void, Error> (*)(Props&, ObjectReader&, const PropertyTag&);

// One property the decoder looks at: its name, tag kind, struct name ("" for none) and how
// its value is stored.
struct Row {
    std::string_view name;
    std::uint8_t kind;
    // Empty means the tag's struct name is not checked.
    std::string_view struct_name;
    // Besides being called, this pointer is compared with store_multi_skin in decode to single out
    // the MultiSkins row.
    Store store;
};

// Field is a pointer to member, so each field gets its own instantiation and the table can hold
// plain function pointers.
template <auto Field>
std::expected<void, Error> store_vec3(Props& p, ObjectReader& in, const PropertyTag&) {
    p.*Field = QUORVEL_TRY(read_vec3(in));
    return {};
}
template <auto Field>
std::expected<void, Error> store_f32(Props& p, ObjectReader& in, const PropertyTag&) {
    p.*Field = QUORVEL_TRY(in.read_f32());
    return {};
}
template <auto Field>
std::expected<void, Error> store_u8(Props& p, ObjectReader& in, const PropertyTag&) {
    p.*Field = QUORVEL_TRY(in.read_u8());
    return {};
}
template <auto Field>
std::expected<void, Error> store_bool(Props& p, ObjectReader&, const PropertyTag& tag) {
    p.*Field = tag.bool_value.value_or(false);
    return {};
}
template <auto Field>
std::expected<void, Error> store_object(Props& p, ObjectReader& in, const PropertyTag&) {
    p.*Field = QUORVEL_TRY(in.read_object_reference());
    return {};
}

std::expected<void, Error> store_rotation(Props& p, ObjectReader& in, const PropertyTag&) {
    p.rotation = QUORVEL_TRY(read_rotator(in));
    return {};
}

std::expected<void, Error> store_coords(Props& p, ObjectReader& in, const PropertyTag&) {
    // All four vectors are read, origin first, before warp_coords is assigned, so a failed read
    // leaves it unchanged.
    Coords c;
    c.origin = QUORVEL_TRY(read_vec3(in));
    c.x_axis = QUORVEL_TRY(read_vec3(in));
    c.y_axis = QUORVEL_TRY(read_vec3(in));
    c.z_axis = QUORVEL_TRY(read_vec3(in));
    p.warp_coords = c;
    return {};
}

std::expected<void, Error> store_multi_skin(Props& p, ObjectReader& in, const PropertyTag& tag) {
    // No array index means slot 0. Slot 3 on an empty list grows it to size 4, with slots 0 to 2
    // default.
    const std::size_t slot = tag.array_index.value_or(0);
    if (slot >= max_multi_skins) return {};
    // The list grows before the value is read, and never shrinks.
    if (p.multi_skins.size() < slot + 1) p.multi_skins.resize(slot + 1);
    p.multi_skins[slot] = QUORVEL_TRY(in.read_object_reference());
    return {};
}

std::expected<void, Error> store_anim_sequence(Props& p, ObjectReader& in, const PropertyTag&) {
    // The name is copied into an owned string.
    p.anim_sequence = std::string{QUORVEL_TRY(in.read_name("actor animation sequence"))};
    return {};
}

// Rows are searched in order and the first name match wins. A tag that matches no row, or only a
// row of another kind, is ignored.
constexpr std::array<Row, 39> rows{{
    {"Location", kind_struct, "Vector", store_vec3<&Props::location>},
    {"Rotation", kind_struct, "Rotator", store_rotation},
    {"PrePivot", kind_struct, "Vector", store_vec3<&Props::pre_pivot>},
    // Only the scale vector at the start of the struct; the sheer that follows is not used.
    {"MainScale", kind_struct, "Scale", store_vec3<&Props::main_scale>},
    {"WarpCoords", kind_struct, "Coords", store_coords},
    {"DrawScale", kind_float, "", store_f32<&Props::draw_scale>},
    {"ScaleGlow", kind_float, "", store_f32<&Props::scale_glow>},
    {"Opacity", kind_float, "", store_f32<&Props::opacity>},
    {"CollisionHeight", kind_float, "", store_f32<&Props::collision_height>},
    {"AnimFrame", kind_float, "", store_f32<&Props::anim_frame>},
    {"AnimRate", kind_float, "", store_f32<&Props::anim_rate>},
    {"TexUPanSpeed", kind_float, "", store_f32<&Props::tex_u_pan_speed>},
    {"TexVPanSpeed", kind_float, "", store_f32<&Props::tex_v_pan_speed>},
    {"DrawType", kind_byte, "", store_u8<&Props::draw_type>},
    {"Style", kind_byte, "", store_u8<&Props::style>},
    {"Physics", kind_byte, "", store_u8<&Props::physics>},
    {"CollideType", kind_byte, "", store_u8<&Props::collide_type>},
    {"AmbientGlow", kind_byte, "", store_u8<&Props::ambient_glow>},
    {"LightType", kind_byte, "", store_u8<&Props::light_type>},
    {"LightBrightness", kind_byte, "", store_u8<&Props::light_brightness>},
    {"LightHue", kind_byte, "", store_u8<&Props::light_hue>},
    {"LightSaturation", kind_byte, "", store_u8<&Props::light_saturation>},
    {"LightRadius", kind_byte, "", store_u8<&Props::light_radius>},
    {"VolumeRadius", kind_byte, "", store_u8<&Props::volume_radius>},
    {"bHidden", kind_bool, "", store_bool<&Props::hidden>},
    {"bUnlit", kind_bool, "", store_bool<&Props::unlit>},
    {"bCorona", kind_bool, "", store_bool<&Props::corona>},
    {"bCollideWorld", kind_bool, "", store_bool<&Props::collide_world>},
    {"bAlignBottom", kind_bool, "", store_bool<&Props::align_bottom>},
    {"bMeshEnviroMap", kind_bool, "", store_bool<&Props::mesh_enviro_map>},
    {"Mesh", kind_object, "", store_object<&Props::mesh>},
    {"SkelAnim", kind_object, "", store_object<&Props::skel_anim>},
    {"Skin", kind_object, "", store_object<&Props::skin>},
    {"MultiSkins", kind_object, "", store_multi_skin},
    {"Texture", kind_object, "", store_object<&Props::texture>},
    {"DefaultTexture", kind_object, "", store_object<&Props::default_texture>},
    {"EnvironmentMap", kind_object, "", store_object<&Props::environment_map>},
    {"Brush", kind_object, "", store_object<&Props::brush>},
    {"AnimSequence", kind_name, "", store_anim_sequence},
}};

// Linear, case-sensitive lookup. Returns nullptr for a name with no row.
const Row* find_row(std::string_view name) {
    for (const Row& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

std::expected<ActorProperties, Error> ActorProperties::decode(ObjectReader& reader) {
    ActorProperties props;
    // Slots past max_multi_skins are dropped; one line per actor says so, however many.
    std::size_t dropped_skins = 0;
    std::size_t first_dropped = 0;
    // The loop ends when next_property yields no tag. A read error there ends the whole decode.
    while (const auto tag = QUORVEL_TRY(reader.next_property())) {
        const Row* row = find_row(reader.tag_name(*tag));
        if (row == nullptr || row->kind != tag->kind) continue;
        // Slots at or past the limit are counted before their value is read. With slots max and
        // max + 2 out of range, the warning reports 2 dropped, first at slot max.
        if (row->store == store_multi_skin && tag->array_index.value_or(0) >= max_multi_skins) {
            if (dropped_skins++ == 0) first_dropped = *tag->array_index;
            continue;
        }
        if (!row->struct_name.empty()) {
            // A struct row needs the tag's struct name, resolved through the summary, to equal the
            // row's. A tag without one gives nullopt and is skipped.
            const auto struct_name = tag->struct_name
                                         ? reader.summary().name(*tag->struct_name)
                                         : std::optional<std::string_view>{};
            if (struct_name != row->struct_name) continue;
        }
        ObjectReader value = reader.property_reader(*tag);
        // A failing store aborts the decode, and no partial properties are returned.
        QUORVEL_TRY(row->store(props, value, *tag));
    }
    if (dropped_skins != 0)
        base::logger("quorvel_map::actor")
            ->warn("dropped {} MultiSkins values past the last slot {} (first at slot {})",
                   dropped_skins, max_multi_skins - 1, first_dropped);
    return props;
}

std::expected<Actor, Error> Actor::decode(const package::Package& package,
                                          std::size_t export_index) {
    ObjectReader in = QUORVEL_TRY(package.export_reader(export_index));
    // The object stack comes before the property list in the export, so it is read first with the
    // export's own flags.
    QUORVEL_TRY(in.read_object_stack(package.summary.exports[export_index].object_flags));
    Actor actor;
    actor.properties = QUORVEL_TRY(ActorProperties::decode(in));
    actor.export_index = export_index;
    return actor;
}

}  // namespace quorvel::map

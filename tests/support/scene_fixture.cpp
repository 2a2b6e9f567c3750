/*
 * Builds an in-memory game folder for scene tests: the constructor fills the Engine.u class tree,
 * the map's actors and the room's ModelSpec, tests adjust those public members, and write()
 * serialises everything to disk. Textures are optional: the first texture() call creates the grey
 * palette in Tex.u and the map's import of Tex, and write() emits Tex.u only after that has
 * happened. write() must come last because it appends the level and model exports.
 */
#include "support/scene_fixture.h"

#include <algorithm>

#include "support/byte_writer.h"
#include "support/script_writer.h"

namespace quorvel::support {

namespace {

// Poly flag bits set on the room's surfaces below: the floor auto-pans, the two walls are portals.
constexpr std::uint32_t auto_u_pan = 0x200;
constexpr std::uint32_t portal = 0x4000000;

}  // namespace

SceneFixture::SceneFixture() {
    // Classes are added parent first, since each subclass needs its superclass's stored reference;
    // 0 means no superclass.
    actor_class = engine_class("Actor", 0);
    decoration = engine_class("Decoration", actor_class,
                              [](PropertyWriter& p) { p.byte_value("DrawType", 2); });
    vase = engine_class("Vase", decoration, [](PropertyWriter& p) { p.float_value("ScaleGlow", 2); });
    light = engine_class("Light", actor_class,
                         [](PropertyWriter& p) { p.byte_value("LightBrightness", 200); });
    info = engine_class("Info", actor_class);
    zone_info = engine_class("ZoneInfo", info,
                             [](PropertyWriter& p) { p.float_value("TexVPanSpeed", 0.5f); });
    level_info = engine_class("LevelInfo", zone_info);
    warp_zone_info = engine_class("WarpZoneInfo", zone_info);
    sky_zone_info = engine_class("SkyZoneInfo", zone_info);

    // Each actor's properties are written now; the level's actor list below decides which actors
    // the level holds and in what order.
    levelinfo = actor("LevelInfo", "LevelInfo0",
                      [](PropertyWriter& p) { p.float_value("TexUPanSpeed", 3.0f); });
    zone = actor("ZoneInfo", "ZoneInfo0", [](PropertyWriter& p) {
        p.float_value("TexUPanSpeed", 2.0f);
    });
    warp_a = actor("WarpZoneInfo", "WarpA", [](PropertyWriter& p) {
        // WarpA sits at x = -128 with identity axes; WarpB sits at x = 128 with X and Y reversed,
        // so each frame's X axis points toward the other.
        p.struct_tag("WarpCoords", "Coords",
                     coords({-128, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    });
    warp_b = actor("WarpZoneInfo", "WarpB", [](PropertyWriter& p) {
        p.struct_tag("WarpCoords", "Coords",
                     coords({128, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}));
    });
    light1 = actor("Light", "Light1", [](PropertyWriter& p) {
        p.vector_value("Location", 0, 0, 64).byte_value("LightRadius", 8);
    });
    light2 = actor("Light", "Light2", [](PropertyWriter& p) {
        p.vector_value("Location", 64, 0, 64).byte_value("LightHue", 85).byte_value(
            "LightSaturation", 0);
    });
    vase1 = actor("Vase", "Vase1", [](PropertyWriter& p) { p.vector_value("Location", 10, 20, 0); });
    vase2 = actor("Vase", "Vase2");
    level.actors = {levelinfo, zone, warp_a, warp_b, light1, light2, vase1, vase2};

    // Vector indices: 0 is +Z, 1 is +X, 2 is +Y, 3 is -X; surfaces pick their normal and texture
    // axes from these.
    model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    model.points = {{-256, -256, 0},  {256, -256, 0}, {256, 256, 0},  {-256, 256, 0},
                    {-128, -64, 0},   {-128, 64, 0},  {-128, 64, 128}, {-128, -64, 128},
                    {128, 64, 0},     {128, -64, 0},  {128, -64, 128}, {128, 64, 128}};
    // Vertex i uses point i, so a node's vertex_pool_start is also its first point: the floor uses
    // points 0 to 3, wall A 4 to 7, wall B 8 to 11.
    for (std::int32_t i = 0; i < 12; ++i) model.vertex_pool.push_back({i, 0});
    // Nodes chain through front: the floor leads to node 1, node 1 to node 2, and node 2 has no
    // front.
    NodeSpec floor{.plane = {0, 0, 1, 0}, .vertex_pool_start = 0, .surface = 0, .front = 1,
                   .zones = {0, 1}, .vertex_count = 4, .leaves = {-1, 0}};
    // Plane (1, 0, 0, -128) holds points with x = -128; wall B's (-1, 0, 0, -128) gives -x = -128,
    // so x = 128.
    NodeSpec wall_a{.plane = {1, 0, 0, -128}, .vertex_pool_start = 4, .surface = 1, .front = 2,
                    .zones = {2, 1}, .vertex_count = 4, .leaves = {-1, 0}};
    // The first zone of each wall is its warp zone (2 for A, 3 for B), the second is zone 1.
    NodeSpec wall_b{.plane = {-1, 0, 0, -128}, .vertex_pool_start = 8, .surface = 2,
                    .zones = {3, 1}, .vertex_count = 4, .leaves = {-1, 1}};
    model.nodes = {floor, wall_a, wall_b};
    model.surfaces = {
        {.texture = 0, .poly_flags = auto_u_pan, .base_point = 0, .normal = 0, .texture_u = 1,
         .texture_v = 2, .lightmap = 0},
        {.texture = 0, .poly_flags = portal, .base_point = 4, .normal = 1, .texture_u = 2,
         .texture_v = 0},
        {.texture = 0, .poly_flags = portal, .base_point = 8, .normal = 3, .texture_u = 2,
         .texture_v = 0},
    };
    // Zone 0 has no actor; the nodes' zone indices 0 to 3 rely on these four entries.
    model.zones = {{.actor = 0}, {.actor = zone}, {.actor = warp_a}, {.actor = warp_b}};
    model.lightmaps = {{.shadow_offset = 0, .width = 4, .height = 4, .u_scale = 128,
                        .v_scale = 128, .light_list_offset = 0}};
    // Every bit of the shadow data is set.
    model.light_bits.assign(4, 0xff);
    // Lightmap 0 starts at offset 0 and reads light1, then the 0 that ends the run; leaf 0 starts
    // at 2 and reads light1, light2, then 0.
    model.lights = {light1, 0, light1, light2, 0};
    // Leaf 1 has -1 and so no lights.
    model.leaves = {{.light_list_start = 2}, {.light_list_start = -1}};
}

std::int32_t SceneFixture::engine_class(std::string_view name, std::int32_t super,
                                        const std::function<void(PropertyWriter&)>& defaults) {
    PropertyWriter block{engine};
    if (defaults) defaults(block);
    // super goes both into the structure's super field and to add_class.
    ClassSpec desc;
    desc.structure.super_field = super;
    desc.defaults = block.bytes();
    return ScriptWriter{engine}.add_class(name, desc, super);
}

std::int32_t SceneFixture::actor(std::string_view class_name, std::string name,
                                 const std::function<void(PropertyWriter&)>& properties,
                                 std::uint32_t flags) {
    // Properties are written against the map's package, not Engine.u; the actor is not added to
    // level.actors.
    PropertyWriter block{map.package()};
    if (properties) properties(block);
    return map.actor(class_name, std::move(name), block.bytes(), flags);
}

std::int32_t SceneFixture::texture(std::string_view name, std::uint32_t width,
                                   std::uint32_t height,
                                   const std::function<void(PropertyWriter&)>& props,
                                   std::uint32_t mip_count) {
    // m_palette of 0 means no texture has been made yet; the palette and the Tex import are made
    // once, on the first call.
    if (m_palette == 0) {
        std::vector<std::array<std::uint8_t, 4>> grey;
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            // Entry i holds i in its first three bytes and 255 in the last.
            grey.push_back({v, v, v, 255});
        }
        m_palette = textures.palette("Grey", grey);
        m_texture_package = map.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Tex"});
    }
    PropertyWriter block = textures.properties();
    block.object_value("Palette", m_palette);
    if (props) props(block);
    std::vector<MipSpec> mips;
    // A mip_count of 0 still gives one level; e.g. 16 x 4 with 4 levels gives 16 x 4, 8 x 2, 4 x
    // 1, 2 x 1, each side clamped at 1.
    for (std::uint32_t level = 0; level < std::max(mip_count, 1u); ++level)
        mips.push_back(mip_of(std::max(width >> level, 1u), std::max(height >> level, 1u)));
    textures.texture(name, "Texture", block, {.mips = std::move(mips)});
    // Each call adds a new import of Tex.<name> to the map and returns it.
    return map.package().import_object({.class_package = "Engine",
                                        .class_name = "Texture",
                                        .package = m_texture_package,
                                        .object_name = std::string{name}});
}

std::vector<std::byte> SceneFixture::coords(glm::vec3 origin, glm::vec3 x, glm::vec3 y,
                                            glm::vec3 z) {
    ByteWriter out;
    // Twelve floats, 48 bytes: origin, then the x, y and z axes, each as x, y, z.
    for (const auto& v : {origin, x, y, z}) out.f32(v.x).f32(v.y).f32(v.z);
    return out.take();
}

std::filesystem::path SceneFixture::write(std::string_view map_name) {
    // map.level() below appends the level export at next_reference(), so the model written right
    // after it gets the following reference; the order of the two calls depends on this.
    if (level.model == 0) level.model = map.next_reference() + 1;  // the model follows the level
    map.level(level);
    map.model(model);
    game.system_file("Default.ini",
                     GameFolder::default_ini("", {"../System/*.u", "../Maps/*.unr"}));
    game.package("System/Engine.u", engine);
    // Tex.u exists only once texture() has run.
    if (m_palette != 0) game.file("System/Tex.u", textures.bytes());
    const std::string relative = "Maps/" + std::string{map_name};
    game.package(relative, map.package());
    // The returned path lies under the game root, e.g. Maps/Room.unr there.
    return game.root() / relative;
}

}  // namespace quorvel::support

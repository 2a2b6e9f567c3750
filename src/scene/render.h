#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "map/decode.h"
#include "map/lightmap.h"
#include "map/mesh.h"
#include "map/sky.h"
#include "physics/bsp.h"

namespace quorvel::scene {

// Rotator units (65,536 per turn) to radians, as a 32-bit float.
inline constexpr float rotator_to_radians = 9.58738e-5f;

// A world position (the played game's axes) in render axes: (Y, Z, -X).
[[nodiscard]] glm::vec3 to_render_axes(const glm::vec3& world);

// One smaller level of a texture image: RGBA8 rows.
struct TextureMipImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An RGBA8 image with its mips, the image type decoders hand to the renderer and the menus.
// `width` and `height` are the pixel size of `rgba`; the logical size is the size of the
// packaged texture's first mip, which texture coordinates, sprite sizes and window masks use
// (they differ only for replacement textures).
struct TextureImage {
    std::vector<std::uint8_t> rgba = {};
    std::vector<TextureMipImage> mips = {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t logical_width = 0;
    std::uint32_t logical_height = 0;

    // Bytes of `rgba` and of every mip's `rgba`: what an upload of the image needs.
    [[nodiscard]] std::size_t byte_len() const;
};

// How a material is blended into the frame.
enum class BlendKind : std::uint8_t {
    Opaque = 0,
    Translucent = 1,
    Modulated = 2,
    AlphaBlended = 3,
    DepthOnly = 4,
    FakeBackdrop = 5,
    Invisible = 6,
};

// How one BSP surface or one actor surface is drawn; texture fields index
// RenderScene::textures.
struct SurfaceMaterial {
    std::optional<std::size_t> texture = {};
    std::optional<std::size_t> macro_texture = {};
    std::optional<std::size_t> detail_texture = {};
    glm::vec2 pan{0.0f};  // texture pan offsets (U, V) in texels
    float macro_scale = 1.0f;
    float detail_scale = 1.0f;
    // 1.0 for BSP surfaces, the texture's DrawScale for actor materials.
    float environment_scale = 1.0f;
    float opacity = 1.0f;
    bool no_detail = false;
    bool portal = false;
    bool masked = false;
    bool two_sided = false;
    bool no_smooth = false;
    bool unlit = false;
    bool transmissive = false;
    bool mirrored = false;
    bool environment_mapped = false;
    bool small_wavy = false;
    // The surface shows the sky; sunlight enters the level through it. Set with any blend
    // kind: an invisible or translucent window shows no sky itself but still lets the sun in.
    bool fake_backdrop = false;
    BlendKind blend = BlendKind::Opaque;

    friend bool operator==(const SurfaceMaterial&, const SurfaceMaterial&) = default;
};

// How much light a window texture lets through, one byte per texel of its logical size.
struct TransmissionMask {
    std::vector<std::uint8_t> luminance;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One real-time light of a lightmap, in render axes.
struct RenderLight {
    // The sprite texture of the owning actor, when it is a sprite-drawn light-class actor.
    std::optional<std::size_t> sprite_texture = {};
    std::vector<std::uint8_t> visibility = {};  // the light's visibility over this lightmap
    std::uint32_t visibility_width = 0;
    std::uint32_t visibility_height = 0;
    // The scene actor of the light; none when its actor is not a scene actor, and then no
    // light setter ever matches it.
    std::optional<std::size_t> owner = {};
    glm::vec3 position{0.0f};   // render axes
    glm::vec3 direction{0.0f};  // from pitch and yaw; zero when it cannot be normalised
    std::uint8_t effect = 0;
    std::uint8_t brightness = 0;
    std::uint8_t hue = 0;
    std::uint8_t saturation = 0;
    std::uint8_t radius = 0;  // reach is (radius + 1) * 25 world units
    std::uint8_t cone = 0;
    std::uint8_t volume_brightness = 0;
    std::uint8_t volume_fog = 0;
    std::uint8_t volume_radius = 0;
    // A dark light: it removes its light from what the lights before it gave, down to 0.
    bool subtractive = false;

    // Linear RGB in 0..1 from brightness, hue and saturation.
    [[nodiscard]] glm::vec3 color() const;
    // The light's tint at the fixed intensity 104, whatever its brightness.
    [[nodiscard]] glm::vec3 source_color() const;
};

// The unit direction of a light turned by `rotation` (roll ignored):
// (cos p sin y, sin p, cos p cos y), or zero when it cannot be normalised.
[[nodiscard]] glm::vec3 light_direction(const map::Rotator& rotation);

// One lightmap's real-time lights and its zone's ambient colour.
struct RenderLightmap {
    std::vector<RenderLight> lights;
    glm::vec3 ambient{0.0f};  // linear RGB in 0..1
};

// A light flare of an actor. Compared field by field (floats by value, so a NaN makes two
// coronas unequal): renderers skip their corona work when the list did not change.
struct Corona {
    std::optional<std::size_t> texture = {};
    // (leaf index, position in that leaf's light list) of the leaves that list this light.
    std::vector<std::pair<std::size_t, std::size_t>> static_leaves = {};
    std::vector<std::size_t> leaves = {};     // BSP leaves the light's sphere touches
    std::optional<float> light_radius = {};   // world units
    std::optional<float> volume_radius = {};  // present exactly when light_radius is
    std::size_t actor = 0;
    glm::vec3 location{0.0f};  // world axes
    float draw_scale = 1.0f;
    glm::vec3 color{0.0f};
    std::uint8_t brightness = 0;
    // The world may place this light where the level's leaf lists do not say: it was spawned
    // while the level runs, it moves under physics, or the world has moved or resized it. Only
    // such coronas are also found by their light sphere; the others by the leaves that list
    // them.
    bool dynamic = false;

    friend bool operator==(const Corona&, const Corona&) = default;
};

// Visibility queries for coronas and shadows over the level's collision model.
struct CoronaVisibility {
    std::shared_ptr<const physics::BspCollision> collision;

    // True when nothing solid lies between the points (world axes), and without a model.
    [[nodiscard]] bool line_clear(const glm::vec3& from, const glm::vec3& to) const;
    // The BSP leaf holding the point; none without a model or when the walk finds no valid
    // leaf.
    [[nodiscard]] std::optional<std::size_t> leaf_at(const glm::vec3& point) const;
};

// A warp zone's coordinate frame, world axes.
struct WarpCoordinates {
    glm::vec3 origin{0.0f};
    glm::vec3 x_axis{0.0f};
    glm::vec3 y_axis{0.0f};
    glm::vec3 z_axis{0.0f};

    // A point of this frame expressed in `other`'s frame.
    [[nodiscard]] glm::vec3 transform_to(const WarpCoordinates& other,
                                         const glm::vec3& point) const;
    // A direction of this frame expressed in `other`'s frame.
    [[nodiscard]] glm::vec3 transform_vector_to(const WarpCoordinates& other,
                                                const glm::vec3& vector) const;

    friend bool operator==(const WarpCoordinates&, const WarpCoordinates&) = default;
};

// A BSP surface through which a warp zone shows (and leads to) another one.
struct WarpPortal {
    std::optional<std::size_t> destination = {};  // actor index of the other warp zone
    std::size_t surface = 0;
    std::size_t zone_actor = 0;  // actor index of this portal's warp zone
    glm::vec4 plane{0.0f};       // normal and distance of the node carrying the surface
    WarpCoordinates coordinates = {};
    std::optional<WarpCoordinates> destination_coordinates = {};
    bool zone_on_back = false;  // the warp zone lies behind the node plane

    friend bool operator==(const WarpPortal&, const WarpPortal&) = default;
};

// What an actor submission draws: the actor's own mesh or sprite, or its particle quads. An
// emitting actor may have one of each.
enum class ActorSubmissionKind : std::uint8_t { Actor, Particles };

// One actor's triangles in the scene mesh's index list.
struct ActorSubmission {
    std::size_t actor = 0;
    std::size_t first_index = 0;
    std::size_t end_index = 0;  // exclusive
    bool blended = false;       // translucent style or opacity below 1
    ActorSubmissionKind kind = ActorSubmissionKind::Actor;

    friend bool operator==(const ActorSubmission&, const ActorSubmission&) = default;
};

// Everything the renderers draw from: geometry, images, materials, lights, coronas, portals,
// actor submissions and the corona visibility queries. Built by the scene load, changed by the
// runtime bridge, read by the renderers. Plain values; the collision model is shared.
struct RenderScene {
    map::TriangleMesh mesh;
    std::vector<TextureImage> textures;
    std::vector<map::LightmapImage> lightmap_images;
    std::vector<RenderLightmap> lightmaps;
    std::vector<Corona> coronas;
    std::vector<ActorSubmission> actor_submissions;
    std::vector<SurfaceMaterial> materials;
    std::vector<WarpPortal> warp_portals;
    std::map<std::size_t, TransmissionMask> transmission_masks;  // by texture index
    CoronaVisibility corona_visibility;
    std::optional<map::SkyZone> sky_zone;

    // Move the lights of `actor` to a world location; true when any light changed.
    bool set_light_location(std::size_t actor, const glm::vec3& location);
    // Turn the lights of `actor`; true when any light's direction changed.
    bool set_light_rotation(std::size_t actor, const map::Rotator& rotation);
    // Set the brightness of the actor's coronas and lights; true when any byte changed.
    bool set_light_brightness(std::size_t actor, std::uint8_t brightness);
};

}  // namespace quorvel::scene

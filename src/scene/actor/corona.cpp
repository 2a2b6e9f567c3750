/*
 * Turns an actor's resolved state into a corona record and a sprite quad, both appended to the
 * shared outputs of the load. Both get their textures through actor_surface_material, so a texture
 * that was already decoded or expanded for another actor is reused. The sprite also adds one
 * material, four vertices and two triangles to the scene mesh, and it stores those ranges on the
 * actor.
 */
#include "scene/actor/corona.h"

#include <algorithm>
#include <cmath>

#include "map/lighting.h"
#include "map/vertex_lighting.h"
#include "scene/actor/materials.h"
#include "scene/detail/geometry.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/surface_materials.h"

namespace quorvel::scene {

namespace {

// The intensity of a light at brightness 255: sqrt(255) times the brightness scale.
constexpr float full_intensity = 104.00004f;

}  // namespace

glm::vec3 corona_color(std::uint8_t hue, std::uint8_t saturation) {
    // Brightness plays no part here: the colour always uses the brightness-255 intensity, and the
    // actor's own brightness is kept separately in the corona record.
    return map::hue_color(full_intensity, hue, saturation);
}

void append_scene_actor_corona(ActorRenderContext& context, std::size_t actor,
                               const ActorState& state, bool light_class, ActorOutputs& outputs) {
    if (!state.corona) return;
    Corona corona;
    // The skin supplies the corona's texture, taken with no poly flags of its own; without a skin
    // the corona has no texture.
    if (state.skin)
        corona.texture = actor_surface_material(context, actor, state.skin, 0, state,
                                                outputs.render.textures,
                                                outputs.texture_animations)
                             .texture;
    // Radii and leaves are set only for light-class actors that have a nonzero light type and
    // radius. Example: LightRadius 9, DrawScale 2 and VolumeRadius 4 give a radius of (9 + 1) × 2
    // × 25 = 500 and a volume radius of max(500, 5 × 25) = 500. A DrawScale below 1 counts as 1.
    if (light_class && state.light_type != 0 && state.light_radius != 0) {
        const float radius = (static_cast<float>(state.light_radius) + 1.0f) *
                             std::max(state.draw_scale, 1.0f) * 25.0f;
        corona.light_radius = radius;
        corona.volume_radius =
            std::max(radius, (static_cast<float>(state.volume_radius) + 1.0f) * 25.0f);
        corona.leaves = map::bsp_sphere_leaves(context.model.nodes, state.location, radius);
    }
    corona.actor = actor;
    corona.location = state.location;
    corona.draw_scale = state.draw_scale;
    corona.color = corona_color(state.light_hue, state.light_saturation);
    corona.brightness = state.light_brightness;
    // Physics none is 0: any other mode moves the actor every tick.
    corona.dynamic = state.physics != 0;
    outputs.render.coronas.push_back(std::move(corona));
}

void append_scene_actor_sprite(ActorRenderContext& context, SceneActor& actor,
                               const ActorState& state, std::size_t actor_index,
                               ActorOutputs& outputs) {
    if (state.editor_icon || !state.texture) return;
    RenderScene& render = outputs.render;
    SurfaceMaterial material =
        actor_surface_material(context, actor_index, state.texture, poly_flags::two_sided, state,
                               render.textures, outputs.texture_animations);
    // An index past the texture list counts as no image. The diagnostic's second argument flags a
    // texture that failed because its package is missing.
    if (!material.texture || *material.texture >= render.textures.size()) {
        actor.add_diagnostic("sprite texture could not be decoded",
                             context.textures_of_missing_packages.contains(state.texture->id()));
        return;
    }
    const TextureImage& image = render.textures[*material.texture];
    const float w = static_cast<float>(image.logical_width);
    const float h = static_cast<float>(image.logical_height);
    material.unlit = true;
    const std::size_t m = render.materials.size();
    render.materials.push_back(material);

    // These are half sizes in world units: a 64 × 32 texture at DrawScale 2 gives 64 and 32.
    const float half_width = state.draw_scale * w * 0.5f;
    const float half_height = state.draw_scale * h * 0.5f;
    const glm::vec3 c = state.location + state.pre_pivot;
    // ScaleGlow becomes a grey vertex colour between 0 and 1. std::clamp passes NaN through, so
    // NaN is caught here and turned to black.
    const float glow = std::clamp(state.scale_glow, 0.0f, 1.0f);
    const glm::vec3 color{std::isnan(glow) ? 0.0f : glow};
    map::TriangleMesh& mesh = render.mesh;
    // Four more vertices must stay addressable by 32-bit indices; if they are not, the sprite gets
    // a diagnostic and no geometry.
    if (!detail::fits_index(mesh, 4)) {
        actor.add_diagnostic("sprite does not fit the scene's 32-bit vertex indices");
        return;
    }
    const std::size_t k = mesh.positions.size();
    const std::size_t first_index = mesh.indices.size();
    const glm::vec3 none{0.0f};
    // The quad lies in the plane x = c.x and is centred on the location shifted by PrePivot. Its
    // texture coordinates are in texels, running from (0, 0) to (w, h).
    detail::append_actor_vertex(mesh, {c.x, c.y - half_width, c.z - half_height}, none, {0, 0},
                                color, m);
    detail::append_actor_vertex(mesh, {c.x, c.y + half_width, c.z - half_height}, none, {w, 0},
                                color, m);
    detail::append_actor_vertex(mesh, {c.x, c.y + half_width, c.z + half_height}, none, {w, h},
                                color, m);
    detail::append_actor_vertex(mesh, {c.x, c.y - half_width, c.z + half_height}, none, {0, h},
                                color, m);
    // The two triangles run over corners 0-2-1 and 0-3-2. The render range covers exactly these
    // four vertices and six indices, and the sprite record keeps the half sizes and the texture
    // index.
    detail::append_actor_triangle(mesh, k, k + 2, k + 1, m);
    detail::append_actor_triangle(mesh, k, k + 3, k + 2, m);
    actor.render_range = RenderRange{k, k + 4, first_index, mesh.indices.size()};
    outputs.sprites.push_back(SpriteActor{actor_index, half_width, half_height, *material.texture});
}

}  // namespace quorvel::scene

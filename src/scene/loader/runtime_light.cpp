/*
 * Changes one actor's light brightness at run time and reports whether anything drawn changed. For
 * a light placed in the map package, it also updates the level's vertex lights and relights the
 * lightmaps that light reaches, storing only the images that changed. When the vertex lights
 * moved, it then relights the actors' vertex colours.
 */
#include <algorithm>

#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

std::expected<bool, Error> LoadedScene::set_light_brightness(std::size_t actor,
                                                             std::uint8_t brightness) {
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    ActorRenderState& render = actor_render_states[actor];
    // An equal brightness returns false before any store is touched.
    if (render.state.light_brightness == brightness) return false;
    render.state.light_brightness = brightness;
    bool changed = render_scene.set_light_brightness(actor, brightness);

    // Only a light placed in the map is part of the lightmaps and the level's vertex lights.
    const auto& map_name = render_context.package->name();
    const SceneObjectId& object = actors[actor].object;
    if (!render.light_class || !map_name || object.package != *map_name) return changed;
    const std::size_t light = object.export_index;
    const bool vertex_light_changed =
        render_context.vertex_lighting.set_light_brightness(light, brightness);
    render_context.light_brightness_overrides[light] = brightness;

    // Every override is applied, so a lightmap two changed lights reach shows both.
    auto relit = render_context.model.relight_lightmaps(*render_context.package, light,
                                                        render_context.light_brightness_overrides);
    if (!relit) return std::unexpected(Error{Decode{std::move(relit.error())}});
    for (auto& [index, image] : *relit) {
        if (index >= render_scene.lightmap_images.size())
            return std::unexpected(runtime_fault(RuntimeFault::RelitImageMissingLightmap));
        map::LightmapImage& stored = render_scene.lightmap_images[index];
        // A relit image that matches the stored one in size and pixels is neither replaced nor
        // queued.
        if (stored.width == image.width && stored.height == image.height &&
            stored.rgba == image.rgba)
            continue;
        stored = std::move(image);
        // changed_lightmaps holds each index at most once.
        if (std::find(changed_lightmaps.begin(), changed_lightmaps.end(), index) ==
            changed_lightmaps.end())
            changed_lightmaps.push_back(index);
        changed = true;
    }
    // Actor vertex colours are relit only when the level's vertex lights changed; an error here is
    // returned after the lightmaps have already been stored.
    if (vertex_light_changed) {
        auto actors_relit = relight_actor_vertices();
        if (!actors_relit) return actors_relit;
        changed = *actors_relit || changed;
    }
    return changed;
}

}  // namespace quorvel::scene

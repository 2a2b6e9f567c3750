/*
 * Turns one actor's state into scene geometry according to its DrawType, with
 * append_scene_actor_render choosing between sprite, mesh and brush building. Meshes and brush
 * polygons are decoded once per scene and kept in the context's caches by object, with failures
 * cached as null so a shared object is not decoded again. Each form appends vertices and triangles
 * to outputs.render.mesh and, on success, stores the covered vertex and index range (and, for
 * meshes, the transforms) on the SceneActor record. Problems become diagnostics on that record
 * rather than stopping the scene. Textures in packages that are not installed are recorded in
 * context.missing_package_uses against the actor index.
 */
#include "scene/actor/render_build.h"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "map/model.h"
#include "map/polys.h"
#include "scene/actor/corona.h"
#include "scene/actor/materials.h"
#include "scene/actor/mesh.h"
#include "scene/detail/geometry.h"
#include "scene/detail/log.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

namespace {

// Bit of a brush polygon's poly_flags that makes build_brush pass unlit to the vertex lighting for
// that polygon.
constexpr std::uint32_t poly_flag_unlit = 0x400000;

// The texture an environment-mapped actor reflects: its own Texture, else its zone's
// environment map, else the level's.
std::optional<SceneObject> environment_texture(const ActorRenderContext& context,
                                               const ActorState& state) {
    if (state.texture) return state.texture;
    // A zone index past the end of the per-zone list, or a zone with no map, falls through to the
    // level's environment map, which may itself be empty.
    const std::size_t zone = context.model.zone_at(state.location);
    if (zone < context.zone_environment_maps.size() && context.zone_environment_maps[zone])
        return context.zone_environment_maps[zone];
    return context.level_environment_map;
}

void append_mesh_form(ActorRenderContext& context, SceneActor& actor, const ActorState& state,
                      std::size_t actor_index, ActorOutputs& outputs) {
    if (!state.mesh) return;
    const SceneObject& mesh_object = *state.mesh;
    // The environment texture is looked up only for actors whose mesh_enviro_map is set; the
    // others pass none to append_actor_mesh.
    const std::optional<SceneObject> environment =
        state.mesh_enviro_map ? environment_texture(context, state) : std::nullopt;

    const SceneObjectId key = mesh_object.id();
    auto cached = context.meshes.find(key);
    if (cached == context.meshes.end()) {
        std::shared_ptr<const mesh::Mesh> decoded;
        if (auto result = mesh::Mesh::decode(*mesh_object.package, mesh_object.export_index))
            decoded = std::make_shared<const mesh::Mesh>(std::move(*result));
        else
            detail::loader_log().warn("could not decode actor mesh actor={:?} error={:?}",
                                      actor.name, result.error().message());
        // A failed decode is cached as a null pointer, so later actors using the same mesh skip
        // decoding and the warning, and only get the diagnostic below.
        cached = context.meshes.emplace(key, std::move(decoded)).first;
    }
    if (!cached->second) {
        actor.add_diagnostic(fmt::format("mesh {} could not be decoded",
                                         actor.mesh_name.value_or("<unnamed>")));
        return;
    }
    const std::shared_ptr<const mesh::Mesh> mesh = cached->second;

    // Animation problems are reported but do not stop the mesh: it is still appended with whatever
    // source was obtained.
    const ActorAnimationSource source =
        actor_animation_source(context, state.skel_anim, mesh_object, mesh->default_animation);
    if (source.missing_package) {
        actor.add_diagnostic(
            missing_reference_text({fmt::format("mesh {}'s animation", mesh_object.name()),
                                    *source.missing_package}),
            true);
        // Recorded per actor index, so the same missing package appears once for each actor that
        // needs it.
        context.missing_package_uses.push_back(
            {MissingPackageUse::User::Actor, actor_index, *source.missing_package});
    }
    if (source.unavailable) {
        detail::loader_log().warn("could not decode actor animation metadata actor={:?} error={:?}",
                                  actor.name, *source.unavailable);
        actor.add_diagnostic(
            fmt::format("animation metadata could not be decoded: {}", *source.unavailable));
    }
    auto appended = append_actor_mesh(context, mesh_object, mesh, source, state, environment,
                                      actor_index, outputs);
    // On failure the actor's render range and transforms are left unset; geometry appended before
    // the error stays in the scene.
    if (!appended) {
        detail::loader_log().warn("could not append actor mesh actor={:?} error={:?}",
                                  actor.name, appended.error());
        actor.add_diagnostic(fmt::format("mesh assembly failed: {}", appended.error()));
        return;
    }
    if (!*appended) {
        actor.add_diagnostic("mesh contains no renderable triangles");
        return;
    }
    // The range, transforms, playback and bounds are copied to the record only here, on success;
    // every earlier return leaves them as they were.
    const ActorMeshRender& render = **appended;
    actor.render_range = RenderRange{render.first_vertex, render.end_vertex, render.first_index,
                                     render.end_index};
    actor.mesh_transform = render.mesh_transform;
    actor.mesh_local_transform = render.mesh_local_transform;
    actor.playback = render.playback;
    actor.visual_bounds = render.visual_bounds;
}

// The brush's polygons, decoded once per scene; none (after a diagnostic) when they cannot be.
std::shared_ptr<const map::BrushPolys> brush_polygons(ActorRenderContext& context,
                                                      SceneActor& actor,
                                                      const SceneObject& brush) {
    // The Model is decoded on every call; only the polygons it points to are cached, under the key
    // built below.
    auto model = map::Model::decode(*brush.package, brush.export_index);
    if (!model) {
        actor.add_diagnostic(
            fmt::format("brush model could not be decoded: {}", model.error().message()));
        return nullptr;
    }
    // Polys must be an export of the brush's own package with an index inside its export table; an
    // import or an out-of-range index gives a diagnostic and no polygons.
    if (!model->polys.is_export() || model->polys.index >= brush.package->summary.exports.size()) {
        actor.add_diagnostic("brush model has no local Polys export");
        return nullptr;
    }
    // Keyed by package name and Polys export index, so brushes whose models point at the same
    // Polys share one decode. A cached null entry is returned as null with no new diagnostic.
    const SceneObjectId key{*brush.package->name(), model->polys.index};
    if (const auto cached = context.brushes.find(key); cached != context.brushes.end())
        return cached->second;
    std::shared_ptr<const map::BrushPolys> polygons;
    if (auto decoded = map::BrushPolys::decode(*brush.package, model->polys.index))
        polygons = std::make_shared<const map::BrushPolys>(std::move(*decoded));
    else
        actor.add_diagnostic(fmt::format("brush polygons could not be decoded: {}",
                                         decoded.error().message()));
    context.brushes.emplace(key, polygons);
    return polygons;
}

// Appends the brush's polygons; an error text when the brush cannot be built.
std::expected<void, std::string> build_brush(ActorRenderContext& context, std::size_t actor,
                                             const SceneObject& brush,
                                             const map::BrushPolys& polygons,
                                             const ActorState& state, ActorOutputs& outputs) {
    const glm::vec3 scale = state.main_scale;
    if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || !std::isfinite(scale.z))
        return std::unexpected("brush MainScale is not finite");
    // Applied right to left: vertices are shifted so pre_pivot is the origin, then scaled, rotated
    // and moved to the actor's location. With pre_pivot (0,0,16), scale 2, no rotation and
    // location (100,0,0), the point (0,0,17) ends at (100,0,2).
    const glm::mat4 m = glm::translate(glm::mat4{1.0f}, state.location) *
                        rotator_matrix(state.rotation) * glm::scale(glm::mat4{1.0f}, scale) *
                        glm::translate(glm::mat4{1.0f}, -state.pre_pivot);
    // A negative determinant, as with MainScale.x = -1, mirrors the brush, so the triangle winding
    // is flipped below to keep faces pointing the same way.
    const bool reversed = glm::determinant(glm::mat3{m}) < 0.0f;
    // The inverse transpose keeps normals perpendicular to their surfaces under non-uniform scale;
    // they are renormalised per polygon.
    const glm::mat3 normals = glm::transpose(glm::inverse(glm::mat3{m}));

    glm::vec3 low{std::numeric_limits<float>::infinity()};
    glm::vec3 high{-std::numeric_limits<float>::infinity()};
    bool any = false;
    // First pass: the world-space bounding box of all vertices, whose centre picks the vertex
    // lighting and the zone for the whole brush.
    for (const auto& polygon : polygons.polygons)
        for (const auto& v : polygon.vertices) {
            const glm::vec3 p{m * glm::vec4{v, 1.0f}};
            low = glm::min(low, p);
            high = glm::max(high, p);
            any = true;
        }
    if (!any) return {};  // the caller reports the empty brush
    const glm::vec3 centre = (low + high) * 0.5f;
    const map::ActorVertexLighting lighting = context.vertex_lighting.for_actor(
        context.model, centre, state.ambient_glow, state.scale_glow);
    // A centre in zone 0 marks the brush as outside, and all its vertices are then passed as
    // unlit.
    const bool outside = context.model.zone_at(centre) == 0;

    RenderScene& render = outputs.render;
    map::TriangleMesh& geometry = render.mesh;
    for (const auto& polygon : polygons.polygons) {
        const std::size_t count = polygon.vertices.size();
        // Polygons with fewer than three vertices cannot form a triangle and are skipped before
        // any material is made for them.
        if (count < 3) continue;
        auto resolved = context.store.resolve(brush.package, polygon.texture);
        std::optional<SceneObject> texture;
        // Three outcomes: a resolved object becomes the texture, a successful resolve to nothing
        // leaves the texture empty, and an error stops the brush unless it names a missing
        // package.
        if (resolved && *resolved) {
            texture = SceneObject{(*resolved)->package, (*resolved)->export_index};
        } else if (!resolved) {
            // A texture of a package the installation lacks shows the fallback texture, as
            // the level's own surfaces do: the brush stays where the player can see it.
            const auto* missing = missing_package_of(resolved.error());
            if (!missing) return std::unexpected(resolved.error().message());
            context.missing_package_uses.push_back(
                {MissingPackageUse::User::Actor, actor, *missing});
        }
        const SurfaceMaterial material = actor_surface_material(
            context, actor, texture, polygon.poly_flags, state, render.textures,
            outputs.texture_animations);
        // Each drawn polygon gets its own material entry, and its vertices and triangles refer to
        // it by this index.
        const std::size_t material_index = render.materials.size();
        render.materials.push_back(material);
        if (!detail::fits_index(geometry, count))
            return std::unexpected("brush does not fit the scene's 32-bit vertex indices");
        glm::vec3 normal = normals * polygon.normal;
        // A zero-length normal gives an infinite reciprocal, and the vertex normal is then the
        // zero vector rather than NaN.
        const float inverse = 1.0f / std::sqrt(glm::dot(normal, normal));
        normal = std::isfinite(inverse) && inverse > 0.0f ? normal * inverse : glm::vec3{0.0f};
        const bool unlit = state.unlit || (polygon.poly_flags & poly_flag_unlit) || outside;
        const std::size_t first = geometry.positions.size();
        for (const auto& v : polygon.vertices) {
            const glm::vec3 position{m * glm::vec4{v, 1.0f}};
            // Texture coordinates project the vertex, relative to the polygon's base, onto its U
            // and V axes and add the pans: with texture_u (1,0,0), pan_u 8 and a vertex 3 units
            // from base along x, u is 11.
            const glm::vec3 local = v - polygon.base;
            const glm::vec2 uv{glm::dot(local, polygon.texture_u) + static_cast<float>(polygon.pan_u),
                               glm::dot(local, polygon.texture_v) + static_cast<float>(polygon.pan_v)};
            detail::append_actor_vertex(geometry, position, normal, uv,
                                        lighting.color(position, normal, unlit), material_index);
        }
        // Fan triangulation around the first vertex: a five-vertex polygon gives (0,1,2), (0,2,3),
        // (0,3,4), and when mirrored (0,2,1), (0,3,2), (0,4,3).
        for (std::size_t k = 1; k + 1 < count; ++k) {
            if (reversed)
                detail::append_actor_triangle(geometry, first, first + k + 1, first + k,
                                              material_index);
            else
                detail::append_actor_triangle(geometry, first, first + k, first + k + 1,
                                              material_index);
        }
    }
    return {};
}

void append_brush_form(ActorRenderContext& context, SceneActor& actor, const ActorState& state,
                       std::size_t actor_index, ActorOutputs& outputs) {
    if (!state.brush) {
        actor.add_diagnostic("brush draw type has no brush assigned");
        return;
    }
    const auto polygons = brush_polygons(context, actor, *state.brush);
    if (!polygons) return;
    map::TriangleMesh& geometry = outputs.render.mesh;
    // Sizes taken before building mark where this actor's geometry starts; the range ends at the
    // sizes after it.
    const std::size_t first_vertex = geometry.positions.size();
    const std::size_t first_index = geometry.indices.size();
    if (auto built = build_brush(context, actor_index, *state.brush, *polygons, state, outputs);
        !built) {
        actor.add_diagnostic(fmt::format("brush assembly failed: {}", built.error()));
        return;
    }
    // build_brush succeeds without appending anything when the brush has no vertices or only
    // polygons under three vertices, so the empty case is detected here.
    if (geometry.positions.size() == first_vertex) {
        actor.add_diagnostic("brush contains no renderable polygons");
        return;
    }
    actor.render_range = RenderRange{first_vertex, geometry.positions.size(), first_index,
                                     geometry.indices.size()};
}

}  // namespace

void append_scene_actor_render(ActorRenderContext& context, SceneActor& record,
                               const ActorState& state, bool light_class, std::size_t actor,
                               ActorOutputs& outputs) {
    // Light actors with a texture that is not an editor icon always draw as a sprite; otherwise
    // draw types 0, 1 and 4 draw nothing for them, and the rest go through the switch like any
    // actor.
    if (light_class) {
        // Lights show their sprite texture whatever their DrawType, unless it is an editor icon.
        if (!state.editor_icon && state.texture) {
            append_scene_actor_sprite(context, record, state, actor, outputs);
            return;
        }
        if (state.draw_type == 0 || state.draw_type == 1 || state.draw_type == 4) return;
    }
    // 0 and 8 draw nothing, 1 and 4 are sprites, 2 is a mesh, 3 is a brush; any other value only
    // adds a diagnostic.
    switch (state.draw_type) {
        case 0:
        case 8: return;
        case 1:
        case 4: append_scene_actor_sprite(context, record, state, actor, outputs); return;
        case 2: append_mesh_form(context, record, state, actor, outputs); return;
        case 3: append_brush_form(context, record, state, actor, outputs); return;
        default:
            record.add_diagnostic(
                fmt::format("DrawType {} is not rendered as a mesh", state.draw_type));
    }
}

}  // namespace quorvel::scene

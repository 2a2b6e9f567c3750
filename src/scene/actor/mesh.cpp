/*
 * Appends an actor's mesh to the scene's shared triangle mesh and reports the vertex and index
 * ranges it used. append_actor_mesh resolves the mesh's textures and composes the mesh-local,
 * actor and world transforms. It then lights the mesh at a single point, samples the requested
 * animation pose, and groups the triangles by poly flags and texture number into materials from
 * actor_surface_material. actor_animation_source supplies the skeletal animation, decoded once per
 * scene through the context cache. When the mesh has sequences, an AnimatedActorMesh record
 * holding that vertex range's transforms, lighting and playback settings is queued as well.
 */
#include "scene/actor/mesh.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "base/ascii.h"
#include "scene/actor/materials.h"
#include "scene/detail/geometry.h"
#include "scene/detail/transform.h"
#include "scene/loader/loaded_scene.h"
#include "scene/render.h"

namespace quorvel::scene {

namespace {

using detail::transform_point;

// The normal through `n`, or zero when it cannot be made unit length.
glm::vec3 unit_normal(const glm::mat3& n, const glm::vec3& normal) {
    // `n` is the inverse-transpose of the mesh's 3×3 transform. The negated comparison also sends
    // a NaN length to the zero vector.
    const glm::vec3 v = n * normal;
    const float length = std::sqrt(glm::dot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) return glm::vec3{0.0f};
    return v / length;
}

// The frame position: AnimFrame below 0 (or NaN) counts as 0, and whole turns are dropped.
float frame_position(float anim_frame) {
    // Examples: 2.75 gives 0.75, and -0.5 or NaN gives 0. Infinity makes fmod return NaN, which
    // also gives 0.
    if (!(anim_frame > 0.0f)) return 0.0f;
    const float position = std::fmod(anim_frame, 1.0f);
    return std::isfinite(position) ? position : 0.0f;
}

// Mesh texture slot `t` of an actor, with the actor's skins and skin taking precedence.
std::optional<SceneObject> triangle_texture(const ActorState& state,
                                            const std::vector<std::optional<SceneObject>>& own,
                                            std::int32_t t) {
    // The order is: the actor's MultiSkins entry for the slot; then the mesh's own texture, which
    // Skin replaces in slot 0 only; then, for a slot the mesh leaves empty, Skin and after it
    // Texture. Example: slot 2 with no skin entry, no own texture and no Skin gives Texture, which
    // may itself be empty.
    if (t < 0) return std::nullopt;
    const auto slot = static_cast<std::size_t>(t);
    if (slot < state.skins.size() && state.skins[slot]) return state.skins[slot];
    if (slot < own.size() && own[slot]) {
        if (slot == 0 && state.skin) return state.skin;
        return own[slot];
    }
    if (state.skin) return state.skin;
    return state.texture;
}

constexpr std::string_view skeletal_mesh_class = "SkeletalMesh";
constexpr int collide_type_none = 3;

}  // namespace

glm::mat4 rotator_matrix(const map::Rotator& rotation) {
    const float yaw = static_cast<float>(rotation.yaw) * rotator_to_radians;
    const float pitch = static_cast<float>(rotation.pitch) * rotator_to_radians;
    const float roll = static_cast<float>(rotation.roll) * rotator_to_radians;
    // Yaw turns about Z, and pitch and roll turn about Y and X with their signs negated. As a
    // product, points are rolled first, then pitched, then yawed.
    glm::mat4 m = glm::rotate(glm::mat4{1.0f}, yaw, glm::vec3{0, 0, 1});
    m = glm::rotate(m, -pitch, glm::vec3{0, 1, 0});
    return glm::rotate(m, -roll, glm::vec3{1, 0, 0});
}

ActorAnimationSource actor_animation_source(ActorRenderContext& context,
                                            const std::optional<SceneObject>& skeletal_animation,
                                            const SceneObject& mesh_object,
                                            package::ObjectReference animation_reference) {
    std::optional<SceneObject> object = skeletal_animation;
    // A skeletal animation given by the actor takes precedence. Otherwise the mesh's own reference
    // is resolved in the mesh's package on every call; only the decode below is cached.
    if (!object) {
        auto resolved = context.store.resolve(mesh_object.package, animation_reference);
        if (!resolved) {
            // A missing package is returned in the source with no message, so the caller can count
            // it rather than show an error.
            if (const auto* missing = missing_package_of(resolved.error()))
                return {nullptr, std::nullopt, *missing};
            return {nullptr, fmt::format("could not resolve actor skeletal animation: {}",
                                         resolved.error().message())};
        }
        // A reference that resolves to nothing gives a default source with no animation.
        if (!*resolved) return {};
        object = SceneObject{std::move((*resolved)->package), (*resolved)->export_index};
    }
    const SceneObjectId key = object->id();
    auto cached = context.skeletal_animations.find(key);
    // Decode failures are cached too, so each animation object is decoded at most once per
    // context.
    if (cached == context.skeletal_animations.end()) {
        ActorAnimationSource entry;
        auto decoded = mesh::SkeletalAnimation::decode(*object->package, object->export_index);
        if (decoded)
            entry.shared = std::make_shared<const mesh::SkeletalAnimation>(std::move(*decoded));
        else
            entry.unavailable = fmt::format("could not decode actor skeletal animation: {}",
                                            decoded.error().message());
        cached = context.skeletal_animations.emplace(key, std::move(entry)).first;
    }
    return cached->second;
}

std::expected<std::optional<ActorMeshRender>, std::string> append_actor_mesh(
    ActorRenderContext& context, const SceneObject& mesh_object,
    const std::shared_ptr<const mesh::Mesh>& mesh, const ActorAnimationSource& source,
    const ActorState& state, const std::optional<SceneObject>& environment_texture,
    std::size_t actor_index, ActorOutputs& outputs) {
    // 1. The mesh's own textures. One of a package the installation lacks counts as none,
    // but its triangles show the fallback texture rather than nothing: a mesh made with a
    // package the player does not have still stands where the player can see it.
    std::vector<std::optional<SceneObject>> own_textures;
    std::vector<bool> missing_slots;
    // Any resolution failure other than a missing package ends the whole mesh with that error's
    // message. missing_slots records, slot by slot, whether the reference failed. A reference that
    // resolves to nothing leaves its slot empty and unflagged.
    for (const auto& reference : mesh->textures) {
        auto resolved = context.store.resolve(mesh_object.package, reference);
        if (!resolved) {
            const auto* missing = missing_package_of(resolved.error());
            if (!missing) return std::unexpected(resolved.error().message());
            context.missing_package_uses.push_back(
                {MissingPackageUse::User::Actor, actor_index, *missing});
        }
        missing_slots.push_back(!resolved);
        own_textures.push_back(resolved && *resolved
                                   ? std::optional{SceneObject{(*resolved)->package,
                                                               (*resolved)->export_index}}
                                   : std::nullopt);
    }
    // Whether a triangle that shows `texture` for its texture number `t` lacks it only for a
    // missing package.
    const auto of_missing_package = [&](const std::optional<SceneObject>& texture,
                                        std::int32_t t) {
        // An existing texture object counts when its decode failed for a missing package. With no
        // object, the slot's own reference decides. A negative or out-of-range slot never counts.
        if (texture) return context.textures_of_missing_packages.contains(texture->id());
        return t >= 0 && static_cast<std::size_t>(t) < missing_slots.size() &&
               missing_slots[static_cast<std::size_t>(t)];
    };

    // 2 to 6. Mesh, actor and scene transforms.
    const glm::mat4 b =
        rotator_matrix({mesh->rotation_origin[0], mesh->rotation_origin[1],
                        mesh->rotation_origin[2]}) *
        glm::scale(glm::mat4{1.0f}, mesh->scale) * glm::translate(glm::mat4{1.0f}, -mesh->origin);
    // The class lookup is bounds-checked: an export index past the table gives no class name, and
    // so no floor offset.
    const auto class_name =
        mesh_object.export_index < mesh_object.package->summary.exports.size()
            ? mesh_object.package->summary.class_name(
                  mesh_object.package->summary.exports[mesh_object.export_index])
            : std::nullopt;
    float floor_offset = 0.0f;
    // The floor offset applies only to SkeletalMesh-class meshes that have bounds and whose actor
    // has AlignBottom and CollideWorld set, nonzero physics and a collision type other than 3.
    // Example: origin z 0, lowest bound z -40, mesh scale z 1, DrawScale 1 and CollisionHeight 39
    // give 40 - 39 - 2.5 = -1.5.
    if (class_name && *class_name == skeletal_mesh_class && state.align_bottom &&
        state.collide_world && state.physics != 0 && state.collide_type != collide_type_none &&
        mesh->bounds)
        floor_offset = (mesh->origin.z - mesh->bounds->minimum.z) * mesh->scale.z *
                           state.draw_scale -
                       state.collision_height - 2.5f;
    // Read right to left, `a` recentres on the mesh origin, scales and rotates by the mesh's own
    // settings, then applies DrawScale and the floor offset. It leaves out the actor's location
    // and rotation.
    const glm::mat4 a = glm::translate(glm::mat4{1.0f}, glm::vec3{0, 0, floor_offset}) *
                        glm::scale(glm::mat4{1.0f}, glm::vec3{state.draw_scale}) * b;
    std::optional<VisualBounds> bounds;
    if (mesh->bounds) {
        const glm::vec3 centre = (mesh->bounds->minimum + mesh->bounds->maximum) * 0.5f;
        const glm::vec3 half = (mesh->bounds->maximum - mesh->bounds->minimum) * 0.5f;
        // The box's half extents go through the absolute matrix so the result still encloses the
        // transformed box; a box turned 90° about Z swaps its X and Y extents. These bounds are in
        // the actor's frame, before location and rotation.
        const glm::mat3 upper{a};
        glm::mat3 absolute;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) absolute[c][r] = std::abs(upper[c][r]);
        const glm::vec3 moved = transform_point(a, centre);
        const glm::vec3 extent = absolute * half;
        bounds = VisualBounds{moved - extent, moved + extent};
    }
    const glm::mat4 m = glm::translate(glm::mat4{1.0f}, state.location + state.pre_pivot) *
                        rotator_matrix(state.rotation) * a;
    // The inverse-transpose keeps normals perpendicular to the surface under a non-uniform mesh
    // scale.
    const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3{m}));

    // 7. Lighting at the centre of the posed reference triangles' bounds.
    glm::vec3 low{std::numeric_limits<float>::infinity()};
    glm::vec3 high{-std::numeric_limits<float>::infinity()};
    // The lighting point is the world-space centre of the reference triangles, not of the posed
    // ones. An empty mesh gives NaN, and a centre whose zone number is 0 makes the whole mesh
    // unlit.
    for (const auto& triangle : mesh->triangles)
        for (const auto& corner : triangle.corners) {
            const glm::vec3 p = transform_point(m, corner.position);
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
    const glm::vec3 centre = mesh->triangles.empty()
                                 ? glm::vec3{std::numeric_limits<float>::quiet_NaN()}
                                 : (low + high) * 0.5f;
    const map::ActorVertexLighting lighting = context.vertex_lighting.for_actor(
        context.model, centre, state.ambient_glow, state.scale_glow);
    const bool actor_unlit = state.unlit || context.model.zone_at(centre) == 0;

    // 8. The pose.
    const std::vector<mesh::MeshAnimationSequence> none;
    // A decoded skeletal animation supplies the sequences. A failed one leaves none, so nothing
    // plays. With no skeletal animation at all, the mesh's own sequences are used.
    const auto& sequences = source.shared        ? source.shared->sequences
                            : source.unavailable ? none
                                                 : mesh->sequences;
    const float frame = frame_position(state.anim_frame);
    std::optional<std::size_t> sampled;
    std::vector<mesh::MeshTriangle> posed;
    if (state.anim_sequence) {
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            // Only the first case-insensitive name match is tried. A match with no frames stops
            // the search and keeps the reference pose.
            if (!base::ascii_iequals(sequences[i].name, *state.anim_sequence)) continue;
            if (sequences[i].frame_count > 0) {
                auto triangles = source.shared
                                     ? mesh->sample_skeletal_sequence(*source.shared, i, frame)
                                     : mesh->sample_sequence(sequences[i], frame);
                if (!triangles) return std::unexpected(triangles.error().message());
                posed = std::move(*triangles);
                sampled = i;
            }
            break;
        }
    }
    const auto& triangles = sampled ? posed : mesh->triangles;

    // 9. Triangles with their materials.
    RenderScene& render = outputs.render;
    map::TriangleMesh& geometry = render.mesh;
    const std::size_t first_vertex = geometry.positions.size();
    const std::size_t first_index = geometry.indices.size();
    // There is one material for each distinct pair of poly flags and texture number in this mesh,
    // mapped to its index in the scene's material list.
    std::map<std::pair<std::uint32_t, std::int32_t>, std::size_t> materials;
    for (const auto& triangle : triangles) {
        const auto key = std::pair{triangle.poly_flags, triangle.texture_index};
        auto found = materials.find(key);
        if (found == materials.end()) {
            const auto texture = state.mesh_enviro_map
                                     ? environment_texture
                                     : triangle_texture(state, own_textures, triangle.texture_index);
            SurfaceMaterial material =
                actor_surface_material(context, actor_index, texture, triangle.poly_flags, state,
                                       render.textures, outputs.texture_animations);
            // A triangle with no texture becomes invisible unless the lack comes from a missing
            // package; in that case it keeps its visible material without a texture. Environment
            // mapping passes -1, so only the environment texture itself is checked.
            if (!material.texture &&
                !of_missing_package(texture,
                                    state.mesh_enviro_map ? -1 : triangle.texture_index))
                material.blend = BlendKind::Invisible;
            material.environment_mapped = state.mesh_enviro_map;
            found = materials.emplace(key, render.materials.size()).first;
            render.materials.push_back(material);
        }
        const std::size_t material_index = found->second;
        const SurfaceMaterial& material = render.materials[material_index];
        // UVs are scaled to texels: UV 0.5 on a 128 × 64 image with scale 1 gives (64, 32).
        // Without an image a 64 × 64 size is used, and environment-mapped materials ignore the
        // texture's DrawScale.
        glm::vec2 size{64.0f};
        if (material.texture && *material.texture < render.textures.size()) {
            const TextureImage& image = render.textures[*material.texture];
            size = {static_cast<float>(image.logical_width),
                    static_cast<float>(image.logical_height)};
        }
        const float scale = material.environment_mapped ? 1.0f : material.environment_scale;
        const bool unlit = actor_unlit || material.unlit;
        if (!detail::fits_index(geometry, 3))
            return std::unexpected("actor mesh does not fit the scene's 32-bit vertex indices");
        const std::size_t first = geometry.positions.size();
        for (const auto& corner : triangle.corners) {
            const glm::vec3 position = transform_point(m, corner.position);
            const glm::vec3 normal = unit_normal(n, corner.normal);
            detail::append_actor_vertex(geometry, position, normal, corner.uv * size * scale,
                                        lighting.color(position, normal, unlit), material_index);
        }
        // Corners are wound 0-2-1, the reverse of their stored order.
        detail::append_actor_triangle(geometry, first, first + 2, first + 1, material_index);
    }

    // 10. The animated mesh record.
    if (sampled || !sequences.empty()) {
        AnimatedActorMesh animated;
        animated.first_vertex = first_vertex;
        animated.end_vertex = geometry.positions.size();
        animated.transform = m;
        if (source.shared) {
            auto bones =
                mesh->sample_skeletal_bone_positions(*source.shared, sampled.value_or(0), false,
                                                     frame);
            if (!bones) return std::unexpected(bones.error().message());
            for (const auto& bone : *bones)
                animated.bone_positions.push_back(transform_point(m, bone));
        }
        animated.vertex_lighting = lighting;
        animated.mesh = mesh;
        animated.actor_index = actor_index;
        animated.skeletal_animation = source.shared;
        animated.sequence_index = sampled.value_or(0);
        animated.playback_position = frame;
        animated.rate = sampled ? state.anim_rate : 0.0f;
        animated.normal_transform = n;
        animated.playing = sampled.has_value();
        animated.unlit = actor_unlit;
        outputs.animated_meshes.push_back(std::move(animated));
    }

    // 11. The result.
    if (geometry.positions.size() == first_vertex) return std::nullopt;
    ActorMeshRender out;
    out.first_vertex = first_vertex;
    out.end_vertex = geometry.positions.size();
    out.first_index = first_index;
    out.end_index = geometry.indices.size();
    out.mesh_transform = m;
    out.mesh_local_transform = b;
    // Playback is reported only when a sequence was actually sampled.
    if (sampled)
        out.playback = ActorPlayback{sequences[*sampled].name, sequences[*sampled].frame_count,
                                     frame, state.anim_rate};
    out.visual_bounds = bounds;
    return out;
}

}  // namespace quorvel::scene

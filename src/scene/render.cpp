/*
 * Converts world positions into render axes, derives light directions from rotators, answers
 * corona visibility questions over the shared BSP collision model, maps points and directions
 * between warp-zone frames, and updates the lights and coronas of an actor inside a RenderScene.
 * The setters find each light by its owner across every lightmap, write one shared value into all
 * of them and report whether any stored value differed, so callers can skip work when nothing
 * moved.
 */
#include "scene/render.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "map/lighting.h"

namespace quorvel::scene {

// Example: world (1, 2, 3) becomes render (2, 3, -1).
glm::vec3 to_render_axes(const glm::vec3& world) { return {world.y, world.z, -world.x}; }

std::size_t TextureImage::byte_len() const {
    std::size_t total = rgba.size();
    for (const auto& mip : mips) total += mip.rgba.size();
    return total;
}

glm::vec3 RenderLight::color() const { return map::light_color(brightness, hue, saturation); }

glm::vec3 RenderLight::source_color() const { return map::hue_color(104.0f, hue, saturation); }

// Example: pitch 0, yaw 16384 gives yaw ≈ 16384 × 9.58738e-5 ≈ 1.5708 rad, so v ≈ (1, 0, 0).
glm::vec3 light_direction(const map::Rotator& rotation) {
    const float pitch = static_cast<float>(rotation.pitch) * rotator_to_radians;
    const float yaw = static_cast<float>(rotation.yaw) * rotator_to_radians;
    const glm::vec3 v{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                      std::cos(pitch) * std::cos(yaw)};
    // In exact arithmetic v already has unit length; dividing by its length removes rounding, and
    // a non-finite or non-positive inverse yields the zero vector instead.
    const float inverse = 1.0f / std::sqrt(glm::dot(v, v));
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return glm::vec3{0.0f};
    return v * inverse;
}

bool CoronaVisibility::line_clear(const glm::vec3& from, const glm::vec3& to) const {
    return !collision || collision->single_line_clear(from, to);
}

// At each node the sign of plane_side picks the child: front when d >= 0, back when d <= 0, so a
// point on the plane prefers front and falls back to back. When the chosen side has no child node,
// the walk ends in that side's leaf.
std::optional<std::size_t> CoronaVisibility::leaf_at(const glm::vec3& point) const {
    if (!collision) return std::nullopt;
    const auto nodes = collision->nodes();
    std::size_t index = 0;
    // A tree visits each node once on the way down; a longer walk is a damaged (cyclic) tree.
    for (std::size_t step = 0; step < nodes.size(); ++step) {
        const map::BspNode& node = nodes[index];
        const float d = map::plane_side(node.plane, point);
        std::int32_t next = -1;
        if (d >= 0.0f && node.front >= 0)
            next = node.front;
        else if (d <= 0.0f && node.back >= 0)
            next = node.back;
        if (next < 0) {
            // leaves[1] is the front leaf and leaves[0] the back leaf; a negative entry means the
            // side has no leaf.
            const std::int32_t leaf = node.leaves[d >= 0.0f ? 1 : 0];
            if (leaf < 0) return std::nullopt;
            return static_cast<std::size_t>(leaf);
        }
        // A child index past the node array ends the walk with no leaf, never an out-of-range
        // read.
        if (static_cast<std::size_t>(next) >= nodes.size()) return std::nullopt;
        index = static_cast<std::size_t>(next);
    }
    // The walk used nodes.size() steps without reaching a leaf.
    return std::nullopt;
}

namespace {

// glm builds a mat3 from three vectors as its columns, so this matrix maps frame-local coordinates
// to world axes.
glm::mat3 frame_axes(const WarpCoordinates& c) { return glm::mat3{c.x_axis, c.y_axis, c.z_axis}; }

}  // namespace

glm::vec3 WarpCoordinates::transform_to(const WarpCoordinates& other,
                                        const glm::vec3& point) const {
    return other.origin + transform_vector_to(other, point - origin);
}

glm::vec3 WarpCoordinates::transform_vector_to(const WarpCoordinates& other,
                                               const glm::vec3& vector) const {
    // The inner product turns local coordinates into world axes; the transpose of the other frame
    // turns them back into that frame's local coordinates, which inverts it exactly only when its
    // axes are orthonormal.
    return glm::transpose(frame_axes(other)) * (frame_axes(*this) * vector);
}

namespace {

// Every light of every lightmap owned by `actor`, in lightmap order then light order.
template <typename Visit>
void for_each_owned_light(std::vector<RenderLightmap>& lightmaps, std::size_t actor,
                          Visit&& visit) {
    for (auto& lightmap : lightmaps)
        for (auto& light : lightmap.lights)
            if (light.owner == actor) visit(light);
}

// Writes `value` and reports whether it differed; NaN counts as different.
bool assign_changed(glm::vec3& field, const glm::vec3& value) {
    // Compares with ==, so a NaN component always counts as changed, while -0 and +0 count as
    // equal.
    const bool changed = !(field.x == value.x && field.y == value.y && field.z == value.z);
    field = value;
    return changed;
}

}  // namespace

bool RenderScene::set_light_location(std::size_t actor, const glm::vec3& location) {
    const glm::vec3 position = to_render_axes(location);
    bool changed = false;
    // Every owned light gets the same position, and one differing light is enough to report a
    // change.
    for_each_owned_light(lightmaps, actor, [&](RenderLight& light) {
        changed |= assign_changed(light.position, position);
    });
    return changed;
}

bool RenderScene::set_light_rotation(std::size_t actor, const map::Rotator& rotation) {
    const glm::vec3 direction = light_direction(rotation);
    bool changed = false;
    for_each_owned_light(lightmaps, actor, [&](RenderLight& light) {
        changed |= assign_changed(light.direction, direction);
    });
    return changed;
}

bool RenderScene::set_light_brightness(std::size_t actor, std::uint8_t brightness) {
    bool changed = false;
    // Coronas are matched on their plain actor index and lights on their optional owner, so a
    // change in either counts.
    for (auto& corona : coronas) {
        if (corona.actor != actor) continue;
        changed |= corona.brightness != brightness;
        corona.brightness = brightness;
    }
    for_each_owned_light(lightmaps, actor, [&](RenderLight& light) {
        changed |= light.brightness != brightness;
        light.brightness = brightness;
    });
    return changed;
}

}  // namespace quorvel::scene

/*
 * Computes the vertex lighting of actors from a model's lights and zone ambients, tests light
 * paths against BSP polygons, and walks the tree for the leaves a sphere touches.
 * Model::vertex_lighting decodes the level ambient, one ambient per zone and the usable lights
 * once. VertexLighting::for_actor takes the ambient of the actor's zone and keeps the lights in
 * range whose path trace_light_node finds unblocked, using ray_triangle per fan triangle.
 * ActorVertexLighting::color sums those lights per vertex, and set_light_brightness recolours
 * decoded lights in place. bsp_sphere_walk gathers leaves with a step bound.
 */
#include "map/vertex_lighting.h"

#include "base/try.h"
#include "map/lighting.h"

#include <cmath>
#include <unordered_set>

namespace quorvel::map {

namespace {

// Serves both as the determinant threshold for rays nearly parallel to a triangle and as the
// smallest accepted hit distance.
constexpr float ray_epsilon = 1.1920929e-07f;
// Hits closer than this to the light count as the light's own surface, not a blocker.
constexpr float min_block_distance = 0.01f;
// An ambient glow byte of 255 maps to this fixed 0.2 rather than to 255 / 255 = 1.0.
constexpr float fixed_glow = 0.2f;
constexpr std::uint8_t fixed_glow_byte = 255;

float dot(const glm::vec3& a, const glm::vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

glm::vec3 cross(const glm::vec3& a, const glm::vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

glm::vec3 ambient_color(const AmbientLight& ambient) {
    return light_color(ambient.brightness, ambient.hue, ambient.saturation);
}

bool in_range(std::int32_t index, std::size_t length) {
    return index >= 0 && static_cast<std::size_t>(index) < length;
}

}  // namespace

// Möller–Trumbore intersection returning the distance t along `direction`. Example: origin
// (0,0,-1), direction (0,0,1) and triangle (0,0,0), (1,0,0), (0,1,0) give det = -1, u = 0, v = 0
// and t = 1, a hit. Edges and corners count as inside.
std::optional<float> ray_triangle(const glm::vec3& origin, const glm::vec3& direction,
                                  const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                                  float length) {
    const glm::vec3 e1 = b - a;
    const glm::vec3 e2 = c - a;
    const glm::vec3 p = cross(direction, e2);
    const float det = dot(e1, p);
    // A near-zero determinant means the ray runs parallel to the triangle's plane.
    if (std::fabs(det) < ray_epsilon) return std::nullopt;
    const glm::vec3 s = origin - a;
    const float u = dot(s, p) / det;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const glm::vec3 q = cross(s, e1);
    const float v = dot(direction, q) / det;
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    const float t = dot(e2, q) / det;
    // Hits at or before the origin, or beyond `length`, are ignored.
    if (ray_epsilon < t && t <= length) return t;
    return std::nullopt;
}

std::expected<VertexLighting, Error> Model::vertex_lighting(
    const package::Package& package) const {
    VertexLighting out;
    // The level ambient is decoded first because zones without an export actor fall back to it.
    out.level_ambient = ambient_color(QUORVEL_TRY(decode_level_ambient(package)));
    for (const Zone& zone : zones) {
        // One ambient is pushed per zone in zone order, so the index zone_at returns selects the
        // right entry.
        if (zone.actor.is_export())
            out.zone_ambients.push_back(
                ambient_color(QUORVEL_TRY(decode_ambient(package, zone.actor.index))));
        else
            out.zone_ambients.push_back(out.level_ambient);
    }
    std::unordered_set<std::size_t> seen;
    for (const auto& entry : lights) {
        // `seen` drops a light that appears again in another run; non-export entries such as the
        // None run ends are skipped.
        if (!entry.is_export() || !seen.insert(entry.index).second) continue;
        const LightActor light = QUORVEL_TRY(decode_light(package, entry.index));
        // Lights of type 0, coronas and special-lit lights give no vertex lighting.
        if (light.light_type == 0 || light.corona || light.special_lit) continue;
        // A stored radius of 7 becomes (7 + 1) * 25 = 200 units.
        out.lights.push_back({
            .export_index = entry.index,
            .location = light.location,
            .color = light_color(light.light_brightness, light.light_hue, light.light_saturation),
            .radius = (static_cast<float>(light.light_radius) + 1.0f) * 25.0f,
            .light_hue = light.light_hue,
            .light_saturation = light.light_saturation,
            .light_effect = light.light_effect,
            .dark_light = light.dark_light,
        });
    }
    return out;
}

bool Model::trace_light_node(std::size_t start, const glm::vec3& origin,
                             const glm::vec3& direction, float length) const {
    const glm::vec3 end = origin + direction * length;
    const std::size_t count = nodes.size();

    // Whether node `index`'s own polygon blocks the segment.
    const auto polygon_blocks = [&](const BspNode& node) {
        // Only a polygon of three or more vertices that lets no light pass, has a valid surface
        // and is solid can block.
        if ((node.node_flags & node_flag_light_passes) != 0 || node.vertex_count < 3) return false;
        if (!in_range(node.surface, surfaces.size())) return false;
        if ((surfaces[static_cast<std::size_t>(node.surface)].poly_flags & poly_flag_not_solid) != 0)
            return false;
        const float s_origin = plane_side(node.plane, origin);
        const float s_end = plane_side(node.plane, end);
        // The segment reaches the plane when the endpoints lie on opposite sides or either lies on
        // the plane.
        const bool crosses = s_end == 0.0f || s_origin == 0.0f ||
                             (s_origin < 0.0f && s_end > 0.0f) || (s_origin > 0.0f && s_end < 0.0f);
        if (!crosses) return false;
        if (node.vertex_pool_start < 0) return false;
        const auto first = static_cast<std::size_t>(node.vertex_pool_start);
        // The whole pool run must lie inside the vertex pool; an unreadable polygon never blocks.
        if (first + node.vertex_count > vertex_pool.size()) return false;
        const auto point = [&](std::size_t k) -> const glm::vec3* {
            const std::int32_t p = vertex_pool[first + k].point;
            return in_range(p, points.size()) ? &points[static_cast<std::size_t>(p)] : nullptr;
        };
        const glm::vec3* p0 = point(0);
        const glm::vec3* previous = point(1);
        if (p0 == nullptr || previous == nullptr) return false;
        std::optional<float> nearest;
        // The polygon is fanned from its first vertex, and the nearest hit over all triangles is
        // kept.
        for (std::size_t i = 2; i < node.vertex_count; ++i) {
            const glm::vec3* current = point(i);
            if (current == nullptr) return false;  // a broken polygon is abandoned whole
            const auto t = ray_triangle(origin, direction, *p0, *previous, *current, length);
            if (t && (!nearest || *t < *nearest)) nearest = t;
            previous = current;
        }
        // The nearest hit must be at least min_block_distance from the light, so the light's own
        // surface does not shadow it.
        return nearest && *nearest >= min_block_distance && *nearest < length;
    };

    // A tree visits each node once and each node sits in at most one coplanar chain, so a
    // longer walk can only come from cyclic links: it ends as not blocked.
    std::size_t budget = 2 * count;
    std::vector<std::size_t> pending{start};
    while (!pending.empty()) {
        std::size_t index = pending.back();
        pending.pop_back();
        // An out-of-range front child is dropped here, since only the back child is range-checked
        // before it is pushed.
        if (index >= count) continue;
        if (budget == 0) return false;
        --budget;
        const BspNode& node = nodes[index];
        if (polygon_blocks(node)) return true;
        // Coplanar chains draw on the same budget, so a cyclic chain also ends as not blocked.
        for (std::int32_t link = node.coplanar; link >= 0 && static_cast<std::size_t>(link) < count;
             link = nodes[static_cast<std::size_t>(link)].coplanar) {
            if (budget == 0) return false;
            --budget;
            if (polygon_blocks(nodes[static_cast<std::size_t>(link)])) return true;
        }
        // The back child is searched unless both endpoints lie strictly in front of the plane.
        const float s_origin = plane_side(node.plane, origin);
        const float s_end = plane_side(node.plane, end);
        // Pushed back first so the front side is searched first.
        if (node.back >= 0 && !(s_origin > 0.0f && s_end > 0.0f) &&
            static_cast<std::size_t>(node.back) < count)
            pending.push_back(static_cast<std::size_t>(node.back));
        // The front child is searched when either endpoint is on or in front of the plane, so a
        // segment lying in the plane goes to both sides.
        if (node.front >= 0 && (s_origin >= 0.0f || s_end >= 0.0f))
            pending.push_back(static_cast<std::size_t>(node.front));
    }
    return false;
}

ActorVertexLighting VertexLighting::for_actor(const Model& model, const glm::vec3& position,
                                              std::uint8_t ambient_glow, float scale_glow) const {
    ActorVertexLighting out;
    out.scale_glow = scale_glow;
    const std::size_t zone = model.zone_at(position);
    const float glow = ambient_glow == fixed_glow_byte
                           ? fixed_glow
                           : static_cast<float>(ambient_glow) / 255.0f;
    // A zone outside zone_ambients uses the level ambient; the glow is added to each channel.
    out.ambient = (zone < zone_ambients.size() ? zone_ambients[zone] : level_ambient) + glow;

    for (const VertexLight& light : lights) {
        const float dx = light.location.x - position.x;
        const float dy = light.location.y - position.y;
        // Cylinder lights ignore height, so only horizontal distance decides range.
        const float dz =
            light.light_effect == light_effect_cylinder ? 0.0f : light.location.z - position.z;
        // The negated comparison also drops a light whose distance is NaN.
        if (!(light.radius * light.radius > dx * dx + dy * dy + dz * dz)) continue;
        if (!model.nodes.empty()) {
            const glm::vec3 v = position - light.location;
            const float m = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // The trace runs from the light toward the actor and one unit past it. An actor within
            // 0.01 of the light is never traced and stays lit.
            if (!(m < min_block_distance) &&
                model.trace_light_node(0, light.location, v / m, m + 1.0f))
                continue;
        }
        out.lights.push_back(light);
    }
    return out;
}

glm::vec3 ActorVertexLighting::color(const glm::vec3& position, const glm::vec3& normal,
                                     bool unlit) const {
    // Unlit surfaces take the ambient plus half the glow scale, doubled.
    if (unlit) return (ambient + 0.5f * scale_glow) * 2.0f;
    glm::vec3 sum{0.0f};
    for (const VertexLight& light : lights) {
        const glm::vec3 d = light.location - position;
        const float r2 = dot(d, d);
        // A light exactly at the vertex is skipped, since the direction would divide by zero.
        if (r2 == 0.0f) continue;
        const float r = std::sqrt(r2);
        if (r >= light.radius) continue;
        const float sign = light.dark_light ? -1.0f : 1.0f;
        const float attenuation = 1.0f - r / light.radius;
        // The absolute cosine lights both faces equally. At 50 units from a light of radius 200
        // the attenuation is 0.75.
        const float incidence = std::fabs(dot(d / r, normal));
        sum += light.color * incidence * attenuation * sign;
    }
    return (ambient + sum * 1.5f * scale_glow) * 2.0f;
}

bool VertexLighting::set_light_brightness(std::size_t light_export_index,
                                          std::uint8_t brightness) {
    bool changed = false;
    for (VertexLight& light : lights) {
        if (light.export_index != light_export_index) continue;
        const glm::vec3 color = light_color(brightness, light.light_hue, light.light_saturation);
        for (int c = 0; c < 3; ++c)
            if (!(light.color[c] == color[c])) changed = true;
        light.color = color;
    }
    return changed;
}

std::vector<std::size_t> bsp_sphere_leaves(std::span<const BspNode> nodes,
                                           const glm::vec3& center, float radius) {
    // Drops the complete flag, so a walk cut short by a cycle looks the same as a finished one.
    return bsp_sphere_walk(nodes, center, radius).leaves;
}

SphereLeaves bsp_sphere_walk(std::span<const BspNode> nodes, const glm::vec3& center,
                             float radius) {
    SphereLeaves out;
    std::vector<std::size_t>& leaves = out.leaves;
    // A NaN, infinite, zero or negative radius returns no leaves.
    if (!(std::isfinite(radius) && radius > 0.0f)) return out;
    std::unordered_set<std::size_t> seen;
    const auto add = [&](std::int32_t leaf) {
        // Negative leaf numbers are ignored and each leaf is listed once, in first-reached order.
        if (leaf >= 0 && seen.insert(static_cast<std::size_t>(leaf)).second)
            leaves.push_back(static_cast<std::size_t>(leaf));
    };

    // Each node is entered once for its back side and resumed once for its front side, so a
    // tree needs at most two steps per node; more means cyclic links and the walk stops.
    struct Step {
        std::size_t node;
        bool front_side;
    };
    std::size_t budget = 2 * nodes.size();
    std::vector<Step> pending{{0, false}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        if (step.node >= nodes.size()) continue;
        if (budget == 0) {
            out.complete = false;
            break;
        }
        --budget;
        const BspNode& node = nodes[step.node];
        const float e = plane_side(node.plane, center);
        // With e = 5 and radius 10 both sides are visited; e = 15 visits only the front; e = -15
        // visits only the back.
        if (!step.front_side && radius > e) {
            if (node.back >= 0) {
                // The resume step is pushed beneath the back child, so the back subtree finishes
                // before this node's front side is taken.
                pending.push_back({step.node, true});
                pending.push_back({static_cast<std::size_t>(node.back), false});
                continue;
            }
            // Without a back child the back leaf, leaves[0], is recorded; leaves[1] is the front
            // leaf.
            add(node.leaves[0]);
        }
        if (e > -radius) {
            if (node.front < 0)
                add(node.leaves[1]);
            else
                pending.push_back({static_cast<std::size_t>(node.front), false});
        }
    }
    return out;
}

}  // namespace quorvel::map

/*
 * Places decals. AttachDecal traces from the actor back along its facing to a BSP surface and
 * builds a square of four corners on that plane, sized from the texture's USize and the actor's
 * DrawScale. attach_decal_to_surface then clips that square to the surface's nodes. When
 * MultiDecalLevel is above zero, a grid of probe points over the square is traced through the
 * plane, and each new, non-panning neighbour surface that faces close enough gets the same corners
 * projected onto its own plane. decal_attachments holds the pieces for each surface index and
 * decal_surfaces the surface indices for each actor; the two must change together, because
 * DetachDecal and the probe loop both rely on the per-actor list.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/ascii.h"
#include "runtime/frame/operations.h"
#include "runtime/world/native/scalar.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

// Panning surfaces move their texture, which a decal cannot follow.
constexpr std::uint32_t auto_pan_flags = 0x200 | 0x400;
// How far the neighbour probes reach to either side of the hit surface.
constexpr float probe_reach = 50.0f;
// Upper bound on MultiDecalLevel; level k gives k*k probe points, so there are at most 16 probes.
constexpr std::int32_t max_decal_level = 4;

glm::vec3 to_glm(const Vector& v) { return {v.x, v.y, v.z}; }
Vector from_glm(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// Used to reject NaN or infinite script input before any trace runs.
bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Scaled to unit length, or the zero vector when that is not possible.
glm::vec3 normalize(glm::vec3 v) {
    // A zero vector gives 1/0, which is infinite, and a NaN component gives NaN, so the finiteness
    // test catches both; !(factor > 0) also rejects NaN.
    const float factor = 1.0f / std::sqrt(glm::dot(v, v));
    if (!std::isfinite(factor) || !(factor > 0)) return glm::vec3{0.0f};
    return v * factor;
}

bool is_zero(glm::vec3 v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// `point` moved along `normal` onto the plane through `base`.
glm::vec3 project(glm::vec3 point, glm::vec3 base, glm::vec3 normal) {
    // Subtracts the point's signed distance from the plane along the normal, which must be unit
    // length for the result to lie on the plane. Example: point (0,0,5), base (0,0,0) and normal
    // (0,0,1) give (0,0,0).
    return point - glm::dot(point - base, normal) * normal;
}

}  // namespace

// u is direction with its component along the unit normal n removed, and v is u cross n. This
// fails when direction is zero or parallel to n, because u then normalizes to zero. Diagonal mode
// returns u+v and u-v, each sqrt(2) long, so the corners sit on the diagonals of a square whose
// edges run along u and v. Otherwise the corners lie on u and v themselves, and the square is
// turned 45 degrees.
std::optional<std::pair<Vector, Vector>> decal_basis(Vector normal, Vector direction,
                                                     bool diagonal) {
    const glm::vec3 n = to_glm(normal);
    const glm::vec3 d = to_glm(direction);
    const glm::vec3 u = normalize(d - glm::dot(d, n) * n);
    const glm::vec3 v = normalize(glm::cross(u, n));
    if (is_zero(u) || is_zero(v)) return std::nullopt;
    if (!diagonal) return std::pair{from_glm(u), from_glm(v)};
    return std::pair{from_glm(u + v), from_glm(u - v)};
}

// Spreads k*k points over the parallelogram from corners[0] toward corners[3] and corners[1], at
// fractions 1/k to k/k of each edge. The row and column through corners[0] are skipped, and the
// last point is corners[1]+corners[3]-corners[0], which is corners[2] for the square built below.
// Example: level 2 uses fractions 0.5 and 1.0 on both edges, giving four points.
std::vector<Vector> decal_probe_points(const std::array<Vector, 4>& corners, std::int32_t level) {
    std::vector<Vector> points;
    if (level <= 0) return points;
    const std::int32_t k = std::min(level, max_decal_level);
    const glm::vec3 c0 = to_glm(corners[0]);
    const glm::vec3 along = to_glm(corners[3]) - c0;
    const glm::vec3 across = to_glm(corners[1]) - c0;
    const auto steps = static_cast<float>(k);
    for (std::int32_t i = 0; i < k; ++i)
        for (std::int32_t j = 0; j < k; ++j)
            points.push_back(from_glm(c0 + along * static_cast<float>(j + 1) / steps +
                                      across * static_cast<float>(i + 1) / steps));
    return points;
}

// The dot product must exceed 0.7 in magnitude, roughly within 45 degrees, so surfaces facing the
// opposite way also qualify. Both normals are expected to be unit length.
bool decal_neighbor_allowed(Vector normal, Vector neighbor, std::uint32_t neighbor_poly_flags) {
    if ((neighbor_poly_flags & auto_pan_flags) != 0) return false;
    const glm::vec3 m = to_glm(neighbor);
    if (is_zero(m)) return false;
    return std::fabs(glm::dot(to_glm(normal), m)) > 0.7f;
}

std::expected<Value, std::string> ScriptRuntime::attach_decal_native(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    std::span<const Value> arguments, ActorActions& actions) {
    if (arguments.size() != 2 || arguments[0].kind() != ValueKind::Float ||
        arguments[1].kind() != ValueKind::Vector)
        return std::unexpected(
            fmt::format("AttachDecal expects a trace distance and decal direction, found {}",
                        runtime::kind_list(arguments)));
    // Without level collision or a level package nothing can be placed, and None is returned
    // rather than an error.
    if (!collision || !level_package) return Value::object(0);
    const auto level = collision;  // held for the whole placement

    // A missing Texture is logged and yields None, while failed property reads propagate as errors
    // through QUORVEL_TRY.
    const auto texture = QUORVEL_TRY(actor_object(class_object, properties, "Texture"));
    if (!texture) {
        actions.push_back(ActorAction::Log{"AttachDecal: No Texture", std::nullopt, actor});
        return Value::object(0);
    }
    const auto level_value =
        QUORVEL_TRY(required_actor_property(class_object, properties, "MultiDecalLevel"));
    const auto* level_number = level_value.get_if<Value>();
    const auto* multi = level_number ? level_number->get_if<ValueKind::Int>() : nullptr;
    if (!multi)
        return std::unexpected(
            fmt::format("actor property MultiDecalLevel is {}", debug_text(level_value)));
    std::int32_t multi_level = *multi;
    // Values above the limit are written back to the actor clamped. Values at or below zero are
    // kept and simply produce no probes.
    if (multi_level > max_decal_level) {
        multi_level = max_decal_level;
        QUORVEL_TRY(set_actor_value(class_object, properties, "MultiDecalLevel",
                                    Value::integer(multi_level)));
    }
    const glm::vec3 location = to_glm(QUORVEL_TRY(actor_vector(class_object, properties, "Location")));
    const auto rotation = QUORVEL_TRY(actor_rotator(class_object, properties, "Rotation"));
    const auto scale_value =
        QUORVEL_TRY(required_actor_property(class_object, properties, "DrawScale"));
    const auto* scale_number = scale_value.get_if<Value>();
    const auto* scale = scale_number ? scale_number->get_if<ValueKind::Float>() : nullptr;
    if (!scale || !std::isfinite(*scale))
        return std::unexpected(fmt::format("actor property DrawScale is {}", debug_text(scale_value)));

    const float distance = *arguments[0].get_if<ValueKind::Float>();
    const glm::vec3 direction = to_glm(*arguments[1].get_if<ValueKind::Vector>());
    if (!std::isfinite(distance) || !finite(direction) || !finite(location))
        return std::unexpected(std::string{"AttachDecal arguments are not finite"});

    // Traces from Location backwards along the rotator's first axis by distance; the decal goes
    // where that line meets the level.
    const glm::vec3 facing = to_glm(runtime::operations::rotator_axes(rotation)[0]);
    const auto hit = level->line_trace(location, location - distance * facing);
    const auto nodes = level->node_surfaces();
    const auto surfaces = level->surfaces();
    // Every lookup is checked for bounds and null. Any miss, a panning surface or a degenerate
    // normal yields None with nothing attached.
    if (!hit || hit->node >= nodes.size() || !nodes[hit->node]) return Value::object(0);
    const auto& hit_node = *nodes[hit->node];
    if (hit_node.surface >= surfaces.size() || !surfaces[hit_node.surface]) return Value::object(0);
    const auto& surface = *surfaces[hit_node.surface];
    if ((surface.poly_flags & auto_pan_flags) != 0) return Value::object(0);
    const glm::vec3 n = normalize(surface.normal);
    if (is_zero(n)) return Value::object(0);
    // The centre is the actor's Location dropped onto the hit surface's plane, not the trace hit
    // point.
    const glm::vec3 centre = project(location, surface.base_point, n);

    // A nonzero direction fixes the orientation and selects the diagonal basis. A zero direction
    // draws a random unit vector from random_state, so the square gets a random spin.
    const bool given = !is_zero(direction);
    const Vector d = given ? from_glm(direction) : random_unit_vector(random_state);
    const auto axes = decal_basis(from_glm(n), d, given);
    if (!axes) return Value::object(0);
    const float u_size = QUORVEL_TRY(texture_u_size(*texture));
    // r = |USize*DrawScale|/sqrt(2). With USize 64 and DrawScale 1, r is about 45.25, so the
    // unaligned square has side 64. The diagonal square has side 2r, about 90.5, because its axes
    // are sqrt(2) long.
    const float r = std::sqrt(u_size * u_size * *scale * *scale * 0.5f);
    const glm::vec3 a1 = to_glm(axes->first);
    const glm::vec3 a2 = to_glm(axes->second);
    // The corners go round the square in order, so corners[0] and corners[2] are opposite, as
    // decal_probe_points assumes.
    const std::array<Vector, 4> corners{from_glm(centre + r * a1), from_glm(centre + r * a2),
                                        from_glm(centre - r * a1), from_glm(centre - r * a2)};
    attach_decal_to_surface(actor, *texture, *level, surface, corners);

    // Each probe crosses the hit plane by probe_reach on either side and takes whatever surface
    // the trace hits first.
    for (const Vector& point : decal_probe_points(corners, multi_level)) {
        const glm::vec3 p = to_glm(point);
        const auto probe = level->line_trace(p - probe_reach * n, p + probe_reach * n);
        if (!probe || probe->node >= nodes.size() || !nodes[probe->node]) continue;
        const std::size_t index = nodes[probe->node]->surface;
        // This list already holds the hit surface and grows with each attach, so a surface reached
        // by several probes gets only one piece.
        const auto& placed = decal_surfaces[actor];
        if (std::find(placed.begin(), placed.end(), index) != placed.end()) continue;
        if (index >= surfaces.size() || !surfaces[index]) continue;
        const auto& neighbor = *surfaces[index];
        const glm::vec3 m = normalize(neighbor.normal);
        if (!decal_neighbor_allowed(from_glm(n), from_glm(m), neighbor.poly_flags)) continue;
        std::array<Vector, 4> projected;
        for (std::size_t i = 0; i < corners.size(); ++i)
            projected[i] = from_glm(project(to_glm(corners[i]), neighbor.base_point, m));
        attach_decal_to_surface(actor, *texture, *level, neighbor, projected);
    }
    // The result is the texture of the surface that was hit, not the decal texture.
    return surface_texture_value(hit_node.texture);
}

void ScriptRuntime::attach_decal_to_surface(ActorIndex actor, const ObjectId& texture,
                                            const physics::BspCollision& level,
                                            const physics::SurfaceGeometry& surface,
                                            const std::array<Vector, 4>& corners) {
    // The piece keeps the nodes of this surface clipped to the corners, and the corners themselves
    // are stored relative to the surface's base point.
    const std::size_t index = surface.surface;
    BspDecalAttachment piece{
        level.clipped_surface_nodes(index, {to_glm(corners[0]), to_glm(corners[1]),
                                            to_glm(corners[2]), to_glm(corners[3])}),
        texture, actor, index, {}};
    for (std::size_t i = 0; i < corners.size(); ++i)
        piece.corners[i] = from_glm(to_glm(corners[i]) - surface.base_point);
    auto& pieces = decal_attachments[index];
    // The new piece goes in front of the first piece with the same texture, or at the end when
    // there is none, so pieces of one texture stay adjacent with the newest first.
    const auto same = std::find_if(pieces.begin(), pieces.end(), [&](const auto& other) {
        return other.texture == texture;
    });
    pieces.insert(same, std::move(piece));
    // Records one entry per attach. This is the list that detach walks and that the probe loop
    // checks for duplicates.
    decal_surfaces[actor].push_back(index);
}

// Walks the actor's surfaces newest first, removes every piece the actor owns on each one and
// drops lists that become empty. A repeated index finds nothing left or a missing entry, and is
// skipped. An actor with no decals returns at once.
void ScriptRuntime::detach_decal_native(ActorIndex actor) {
    const auto placed = decal_surfaces.find(actor);
    if (placed == decal_surfaces.end()) return;
    for (auto it = placed->second.rbegin(); it != placed->second.rend(); ++it) {
        const auto pieces = decal_attachments.find(*it);
        if (pieces == decal_attachments.end()) continue;
        std::erase_if(pieces->second, [&](const auto& piece) { return piece.actor == actor; });
        if (pieces->second.empty()) decal_attachments.erase(pieces);
    }
    decal_surfaces.erase(placed);
}

std::expected<Value, std::string> ScriptRuntime::surface_texture_value(
    package::ObjectReference texture) {
    // Resolves the reference through the level package's object 0. A reference that resolves to
    // nothing gives None, and resolution failures give errors.
    if (!level_package) return Value::object(0);
    const auto level = resolve_object(ObjectId{level_package, 0});
    if (!level) return std::unexpected(level.error().to_string());
    const auto resolved = store.resolve(level->package, texture);
    if (!resolved) return std::unexpected(resolved.error().message());
    if (!*resolved) return Value::object(0);
    const auto handle = object_handle(object_id(**resolved));
    if (!handle) return std::unexpected(handle.error().to_string());
    return Value::object(*handle);
}

// Returns the first int property named USize, matched without regard to case and converted to
// float. A texture without one is an error rather than a default size.
std::expected<float, std::string> ScriptRuntime::texture_u_size(const ObjectId& texture) {
    const auto object = resolve_object(texture);
    if (!object) return std::unexpected(object.error().to_string());
    const auto& exports = object->package->summary.exports;
    if (object->export_index >= exports.size())
        return std::unexpected(fmt::format("texture export {} is missing", object->export_index));
    const auto read = [&]() -> std::expected<std::optional<float>, package::Error> {
        auto reader = QUORVEL_TRY(object->package->export_reader(object->export_index));
        // Reads the object stack that the export's flags call for before the loop reads property
        // tags.
        QUORVEL_TRY(reader.read_object_stack(exports[object->export_index].object_flags));
        constexpr std::uint8_t int_property = 2;
        while (const auto tag = QUORVEL_TRY(reader.next_property())) {
            if (tag->kind != int_property || !base::ascii_iequals(reader.tag_name(*tag), "USize"))
                continue;
            auto value = reader.property_reader(*tag);
            return static_cast<float>(QUORVEL_TRY(value.read_u32()));
        }
        return std::nullopt;
    };
    const auto size = read();
    if (!size) return std::unexpected(size.error().message());
    if (!*size) return std::unexpected(std::string{"decal texture has no USize"});
    return **size;
}

}  // namespace quorvel::world

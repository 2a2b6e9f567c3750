/*
 * Decodes the binary payload of a "Model" export into a Model value and answers point-in-zone
 * queries on its tree. Model::decode checks the class and package version, skips the object header
 * and tagged properties, then reads every list in its stored order through small per-element
 * readers. read_list rejects a count the remaining bytes cannot hold before reading any element.
 * The payload must be consumed exactly. validate_indices then checks the node and surface indices
 * that other code indexes with directly. zone_at walks the decoded nodes from the root with a step
 * limit.
 */
#include "map/model.h"

#include "base/try.h"
#include "map/decode.h"

#include <cstring>

namespace quorvel::map {

namespace {

// Packages before this version keep the BSP in separate objects this decoder does not read.
constexpr std::uint16_t inline_bsp_version = 62;

// The smallest encoding of one element of each list (every compact index one byte long).
constexpr std::size_t min_vector_size = 12;
// A node is four plane floats (16), a 64-bit zone mask (8), a flag byte (1), nine compact indices
// (9), a vertex count byte (1) and two 32-bit leaf numbers (8): 43 bytes. A count n is refused
// when n times this exceeds the bytes left, so a huge count fails before any allocation.
constexpr std::size_t min_node_size = 43;
// Two object references at one byte each, 32-bit poly flags, six compact indices and two 16-bit
// pans: 2 + 4 + 6 + 4 = 16.
constexpr std::size_t min_surface_size = 16;
constexpr std::size_t min_pool_entry_size = 2;
// An actor reference plus two 64-bit masks: 1 + 8 + 8 = 17.
constexpr std::size_t min_zone_size = 17;
// Shadow offset 4, pan vector 12, two compact sizes 2, two float scales 8 and a light list offset
// 4: 30.
constexpr std::size_t min_lightmap_size = 30;
constexpr std::size_t min_box_size = 25;
constexpr std::size_t min_hull_size = 4;
// Three compact indices and a 64-bit mask: 3 + 8 = 11.
constexpr std::size_t min_leaf_size = 11;
constexpr std::size_t min_light_size = 1;

using Reader = package::ObjectReader;

// Reads are strictly sequential, so the assignments must keep the stored field order; swapping two
// would shift every later field. No value is range-checked here.
std::expected<BspNode, Error> read_node(Reader& in) {
    BspNode node;
    node.plane.x = QUORVEL_TRY(in.read_f32());
    node.plane.y = QUORVEL_TRY(in.read_f32());
    node.plane.z = QUORVEL_TRY(in.read_f32());
    node.plane.w = QUORVEL_TRY(in.read_f32());
    node.zone_mask = QUORVEL_TRY(in.read_u64());
    node.node_flags = QUORVEL_TRY(in.read_u8());
    node.vertex_pool_start = QUORVEL_TRY(in.read_compact_index());
    node.surface = QUORVEL_TRY(in.read_compact_index());
    node.back = QUORVEL_TRY(in.read_compact_index());
    node.front = QUORVEL_TRY(in.read_compact_index());
    node.coplanar = QUORVEL_TRY(in.read_compact_index());
    node.collision_bound = QUORVEL_TRY(in.read_compact_index());
    node.render_bound = QUORVEL_TRY(in.read_compact_index());
    node.zones[0] = QUORVEL_TRY(in.read_compact_index());
    node.zones[1] = QUORVEL_TRY(in.read_compact_index());
    node.vertex_count = QUORVEL_TRY(in.read_u8());
    node.leaves[0] = QUORVEL_TRY(in.read_i32());
    node.leaves[1] = QUORVEL_TRY(in.read_i32());
    return node;
}

std::expected<BspSurface, Error> read_surface(Reader& in) {
    BspSurface surface;
    surface.texture = QUORVEL_TRY(in.read_object_reference());
    surface.poly_flags = QUORVEL_TRY(in.read_u32());
    surface.base_point = QUORVEL_TRY(in.read_compact_index());
    surface.normal = QUORVEL_TRY(in.read_compact_index());
    surface.texture_u = QUORVEL_TRY(in.read_compact_index());
    surface.texture_v = QUORVEL_TRY(in.read_compact_index());
    surface.lightmap = QUORVEL_TRY(in.read_compact_index());
    surface.brush_poly = QUORVEL_TRY(in.read_compact_index());
    // Pans are stored as unsigned 16-bit values and reinterpreted as signed, so 65535 becomes -1.
    surface.pan_u = static_cast<std::int16_t>(QUORVEL_TRY(in.read_u16()));
    surface.pan_v = static_cast<std::int16_t>(QUORVEL_TRY(in.read_u16()));
    surface.actor = QUORVEL_TRY(in.read_object_reference());
    return surface;
}

std::expected<BspVertex, Error> read_vertex(Reader& in) {
    BspVertex vertex;
    vertex.point = QUORVEL_TRY(in.read_compact_index());
    vertex.side = QUORVEL_TRY(in.read_compact_index());
    return vertex;
}

std::expected<Zone, Error> read_zone(Reader& in) {
    Zone zone;
    zone.actor = QUORVEL_TRY(in.read_object_reference());
    zone.connectivity = QUORVEL_TRY(in.read_u64());
    zone.visibility = QUORVEL_TRY(in.read_u64());
    return zone;
}

std::expected<LightMap, Error> read_lightmap(Reader& in) {
    LightMap lightmap;
    lightmap.shadow_offset = QUORVEL_TRY(in.read_i32());
    lightmap.pan = QUORVEL_TRY(read_vec3(in));
    lightmap.width = QUORVEL_TRY(in.read_compact_index());
    lightmap.height = QUORVEL_TRY(in.read_compact_index());
    lightmap.u_scale = QUORVEL_TRY(in.read_f32());
    lightmap.v_scale = QUORVEL_TRY(in.read_f32());
    lightmap.light_list_offset = QUORVEL_TRY(in.read_i32());
    return lightmap;
}

std::expected<ConvexLeaf, Error> read_leaf(Reader& in) {
    ConvexLeaf leaf;
    leaf.first_index = QUORVEL_TRY(in.read_compact_index());
    leaf.light_list_start = QUORVEL_TRY(in.read_compact_index());
    leaf.third_index = QUORVEL_TRY(in.read_compact_index());
    leaf.mask = QUORVEL_TRY(in.read_u64());
    return leaf;
}

std::expected<std::int32_t, Error> read_hull(Reader& in) { return QUORVEL_TRY(in.read_i32()); }

std::expected<package::ObjectReference, Error> read_light(Reader& in) {
    return QUORVEL_TRY(in.read_object_reference());
}

// Wraps read_vec3 so read_list receives a callable shaped like the other element readers.
std::expected<glm::vec3, Error> read_vector(Reader& in) { return read_vec3(in); }

// A counted list: the count is checked against the remaining bytes before any element is read,
// and the list grows only as elements actually parse.
template <typename Element, typename ReadOne>
std::expected<std::vector<Element>, Error> read_list(Reader& in, std::size_t min_size,
                                                     std::string_view field, ReadOne read_one) {
    const std::size_t count = QUORVEL_TRY(compact_count(in, min_size, field));
    std::vector<Element> out;
    // The first element that fails to parse returns its error and the partial list is dropped.
    for (std::size_t i = 0; i < count; ++i) out.push_back(QUORVEL_TRY(read_one(in)));
    return out;
}

// Rejects negatives and anything at or past `length`; with length 5, value 5 fails and value 4
// passes. The error carries the field name, value and length.
std::expected<void, Error> check_index(std::int32_t value, std::size_t length,
                                       std::string_view field) {
    if (value < 0 || static_cast<std::size_t>(value) >= length)
        return std::unexpected(Error{InvalidIndex{field, value, length}});
    return {};
}

}  // namespace

std::expected<Model, Error> Model::decode(const package::Package& package,
                                          std::size_t export_index) {
    // The class and version are checked before any payload byte is read.
    QUORVEL_TRY(require_class(package, export_index, "Model"));
    if (package.summary.version < inline_bsp_version)
        return std::unexpected(Error{LegacyModelLayout{package.summary.version}});
    Reader in = QUORVEL_TRY(package.export_reader(export_index));

    // The object header and tagged properties come before the binary fields; the empty loop
    // discards every property until next_property reports the end.
    QUORVEL_TRY(in.read_object_stack(package.summary.exports[export_index].object_flags));
    while (QUORVEL_TRY(in.next_property())) {
    }

    Model model;
    model.bounds = QUORVEL_TRY(read_primitive_bounds(in, true));
    model.vectors =
        QUORVEL_TRY(read_list<glm::vec3>(in, min_vector_size, "model vectors", read_vector));
    model.points =
        QUORVEL_TRY(read_list<glm::vec3>(in, min_vector_size, "model points", read_vector));
    model.nodes = QUORVEL_TRY(read_list<BspNode>(in, min_node_size, "BSP nodes", read_node));
    model.surfaces =
        QUORVEL_TRY(read_list<BspSurface>(in, min_surface_size, "BSP surfaces", read_surface));
    model.vertex_pool =
        QUORVEL_TRY(read_list<BspVertex>(in, min_pool_entry_size, "BSP vertex pool", read_vertex));
    // The shared side count sits between the vertex pool and the zone list and is kept unchecked.
    model.shared_side_count = QUORVEL_TRY(in.read_i32());

    // The zone count is fixed-width rather than compact, so the payload check is done here by
    // hand: with 100 bytes left, at most 5 zones of 17 bytes can fit.
    const std::size_t zone_count = QUORVEL_TRY(fixed_count(in, "model zones"));
    if (zone_count > in.remaining() / min_zone_size)
        return std::unexpected(Error{
            CountExceedsPayload{"model zones", zone_count, in.offset(), in.remaining()}});
    for (std::size_t i = 0; i < zone_count; ++i) model.zones.push_back(QUORVEL_TRY(read_zone(in)));

    model.polys = QUORVEL_TRY(in.read_object_reference());
    model.lightmaps =
        QUORVEL_TRY(read_list<LightMap>(in, min_lightmap_size, "light maps", read_lightmap));

    // The light bits are a plain byte count with one byte per element. memcpy is skipped for an
    // empty list, since data() of an empty buffer may be null.
    const std::size_t bit_count = QUORVEL_TRY(compact_count(in, 1, "light bits"));
    const auto bits = QUORVEL_TRY(in.read_bytes(bit_count));
    model.light_bits.resize(bits.size());
    if (!bits.empty()) std::memcpy(model.light_bits.data(), bits.data(), bits.size());

    model.collision_bounds =
        QUORVEL_TRY(read_list<PrimitiveBounds>(in, min_box_size, "collision bounds", read_box));
    model.leaf_hulls =
        QUORVEL_TRY(read_list<std::int32_t>(in, min_hull_size, "leaf hulls", read_hull));
    model.leaves = QUORVEL_TRY(read_list<ConvexLeaf>(in, min_leaf_size, "convex leaves", read_leaf));
    model.lights = QUORVEL_TRY(
        read_list<package::ObjectReference>(in, min_light_size, "model lights", read_light));
    // Each flag is stored as a 32-bit integer; any nonzero value reads as true.
    model.first_flag = QUORVEL_TRY(in.read_i32()) != 0;
    model.second_flag = QUORVEL_TRY(in.read_i32()) != 0;

    // Leftover bytes mean the layout was misread, so the model is refused rather than kept with
    // wrong fields.
    if (in.remaining() != 0)
        return std::unexpected(Error{TrailingModelData{in.remaining(), in.offset()}});
    // Index validation runs only once the whole payload has parsed.
    QUORVEL_TRY(model.validate_indices());
    return model;
}

// Only these six indices are checked, and the first bad one is returned. Child, coplanar, zone and
// pool-run values stay unchecked for their users to bound.
std::expected<void, Error> Model::validate_indices() const {
    for (const auto& node : nodes) {
        QUORVEL_TRY(check_index(node.surface, surfaces.size(), "node surface"));
        QUORVEL_TRY(check_index(node.vertex_pool_start, vertex_pool.size(), "node vertex pool"));
    }
    for (const auto& surface : surfaces) {
        QUORVEL_TRY(check_index(surface.base_point, points.size(), "surface base point"));
        QUORVEL_TRY(check_index(surface.normal, vectors.size(), "surface normal"));
        QUORVEL_TRY(check_index(surface.texture_u, vectors.size(), "surface texture U"));
        QUORVEL_TRY(check_index(surface.texture_v, vectors.size(), "surface texture V"));
    }
    return {};
}

std::size_t Model::zone_at(const glm::vec3& point) const {
    // A model without nodes has only zone 0.
    if (nodes.empty()) return 0;
    std::size_t index = 0;
    // A tree walk from the root visits each node at most once; a longer walk means a cycle.
    for (std::size_t steps = 0; steps < nodes.size(); ++steps) {
        const BspNode& node = nodes[index];
        // plane_side of zero counts as front, so a point lying on the plane takes the front child
        // and the front zone.
        const bool front = plane_side(node.plane, point) >= 0.0f;
        const std::int32_t child = front ? node.front : node.back;
        // A negative child ends the walk on that side; zones[1] holds the front zone and zones[0]
        // the back zone.
        if (child < 0) {
            const std::int32_t zone = node.zones[front ? 1 : 0];
            if (zone < 0 || static_cast<std::size_t>(zone) >= zones.size()) return 0;
            return static_cast<std::size_t>(zone);
        }
        // A child index past the node list ends the walk with zone 0 instead of reading out of
        // bounds.
        if (static_cast<std::size_t>(child) >= nodes.size()) return 0;
        index = static_cast<std::size_t>(child);
    }
    // Every step is used without reaching a leaf, which only a cycle in the links can cause, so
    // zone 0 is returned.
    return 0;
}

}  // namespace quorvel::map

/*
 * Serializes model, level and polys specs into export payloads, each an empty property block
 * followed by the spec's fields in order. MapWriter adds them as exports after importing their
 * class. Lists go out behind a count a test can override, so stored counts may disagree with the
 * data written, and trailing bytes are appended last.
 */
#include "support/map_writer.h"

#include "support/byte_writer.h"
#include "support/property_writer.h"

namespace quorvel::support {

namespace {

ByteWriter& vec3(ByteWriter& out, const glm::vec3& v) { return out.f32(v.x).f32(v.y).f32(v.z); }

// Min corner, max corner, then the valid flag as one byte.
ByteWriter& box(ByteWriter& out, const BoxSpec& b) {
    vec3(out, b.min);
    vec3(out, b.max);
    return out.u8(b.valid);
}

// The override in desc.counts wins over the real length; e.g. counts[Nodes] = 5 with two nodes
// stores 5 yet still writes only two nodes.
std::int32_t count_of(const ModelSpec& desc, ModelCount which, std::size_t actual) {
    const auto found = desc.counts.find(which);
    return found != desc.counts.end() ? found->second : static_cast<std::int32_t>(actual);
}

// Built against the same package the payload goes into.
std::vector<std::byte> empty_properties(PackageWriter& package) {
    return PropertyWriter{package}.bytes();
}

}  // namespace

std::vector<std::byte> model_payload(PackageWriter& package, const ModelSpec& desc) {
    ByteWriter out;
    out.bytes(empty_properties(package));
    box(out, desc.bounds);
    vec3(out, desc.sphere_center).f32(desc.sphere_radius);

    // Only the stored count follows the override; the loop writes every listed vector.
    out.compact(count_of(desc, ModelCount::Vectors, desc.vectors.size()));
    for (const auto& v : desc.vectors) vec3(out, v);
    out.compact(count_of(desc, ModelCount::Points, desc.points.size()));
    for (const auto& p : desc.points) vec3(out, p);

    // Per node: the plane as four floats, the zone mask and flags, then indices as compact values,
    // with vertex_count as one byte and the two leaves as fixed 32-bit ints.
    out.compact(count_of(desc, ModelCount::Nodes, desc.nodes.size()));
    for (const auto& n : desc.nodes) {
        out.f32(n.plane.x).f32(n.plane.y).f32(n.plane.z).f32(n.plane.w);
        out.u64(n.zone_mask).u8(n.flags);
        out.compact(n.vertex_pool_start).compact(n.surface).compact(n.back).compact(n.front);
        out.compact(n.coplanar).compact(n.collision_bound).compact(n.render_bound);
        out.compact(n.zones[0]).compact(n.zones[1]);
        out.u8(n.vertex_count).i32(n.leaves[0]).i32(n.leaves[1]);
    }

    out.compact(count_of(desc, ModelCount::Surfaces, desc.surfaces.size()));
    for (const auto& s : desc.surfaces) {
        out.compact(s.texture).u32(s.poly_flags);
        out.compact(s.base_point).compact(s.normal).compact(s.texture_u).compact(s.texture_v);
        out.compact(s.lightmap).compact(s.brush_poly);
        // Pans are stored as unsigned 16-bit values keeping the bit pattern, so -1 becomes 0xFFFF.
        out.u16(static_cast<std::uint16_t>(s.pan_u)).u16(static_cast<std::uint16_t>(s.pan_v));
        out.compact(s.actor);
    }

    out.compact(count_of(desc, ModelCount::VertexPool, desc.vertex_pool.size()));
    for (const auto& v : desc.vertex_pool) out.compact(v.point).compact(v.side);
    out.i32(desc.shared_side_count);

    // Unlike the other model counts, the zone count is a fixed 32-bit int rather than a compact
    // value.
    out.i32(count_of(desc, ModelCount::Zones, desc.zones.size()));
    for (const auto& z : desc.zones) out.compact(z.actor).u64(z.connectivity).u64(z.visibility);
    out.compact(desc.polys);

    out.compact(count_of(desc, ModelCount::LightMaps, desc.lightmaps.size()));
    for (const auto& l : desc.lightmaps) {
        out.i32(l.shadow_offset);
        vec3(out, l.pan);
        out.compact(l.width).compact(l.height).f32(l.u_scale).f32(l.v_scale);
        out.i32(l.light_list_offset);
    }

    out.compact(count_of(desc, ModelCount::LightBits, desc.light_bits.size()));
    for (const auto b : desc.light_bits) out.u8(b);
    out.compact(count_of(desc, ModelCount::CollisionBounds, desc.collision_bounds.size()));
    for (const auto& b : desc.collision_bounds) box(out, b);
    out.compact(count_of(desc, ModelCount::LeafHulls, desc.leaf_hulls.size()));
    for (const auto h : desc.leaf_hulls) out.i32(h);
    out.compact(count_of(desc, ModelCount::Leaves, desc.leaves.size()));
    for (const auto& l : desc.leaves)
        out.compact(l.first_index).compact(l.light_list_start).compact(l.third_index).u64(l.mask);
    out.compact(count_of(desc, ModelCount::Lights, desc.lights.size()));
    for (const auto l : desc.lights) out.compact(l);
    // Both flags are plain ints, and trailing is copied verbatim after them.
    out.i32(desc.first_flag).i32(desc.second_flag);
    out.bytes(desc.trailing);
    return out.take();
}

std::vector<std::byte> level_payload(PackageWriter& package, const LevelSpec& desc) {
    ByteWriter out;
    out.bytes(empty_properties(package));
    // Actor count and capacity are fixed 32-bit ints while each actor reference is compact;
    // actor_count, when set, replaces actors.size().
    out.i32(desc.actor_count.value_or(static_cast<std::int32_t>(desc.actors.size())));
    out.i32(desc.actor_capacity);
    for (const auto a : desc.actors) out.compact(a);
    // Strings take out.string from package version 64 on and out.c_string below it; MapWriter's
    // default version 69 uses the first.
    const auto text = [&](const std::string& s) -> ByteWriter& {
        return package.version() >= 64 ? out.string(s) : out.c_string(s);
    };
    text(desc.url_protocol);
    text(desc.url_host);
    text(desc.url_map);
    text(desc.url_portal);
    out.compact(desc.url_option_count.value_or(static_cast<std::int32_t>(desc.url_options.size())));
    for (const auto& o : desc.url_options) text(o);
    out.i32(desc.url_port).i32(desc.url_valid);
    out.compact(desc.model);
    // The reach spec count is compact, like the URL option count; each spec then writes its fields
    // in declaration order.
    out.compact(
        desc.reach_spec_count.value_or(static_cast<std::int32_t>(desc.reach_specs.size())));
    for (const auto& r : desc.reach_specs) {
        out.i32(r.distance).compact(r.start).compact(r.end);
        out.i32(r.collision_radius).i32(r.collision_height).i32(r.reach_flags).u8(r.pruned);
    }
    out.bytes(desc.trailing);
    return out.take();
}

std::vector<std::byte> polys_payload(PackageWriter& package, const PolysSpec& desc) {
    ByteWriter out;
    out.bytes(empty_properties(package));
    out.i32(desc.polygon_count.value_or(static_cast<std::int32_t>(desc.polygons.size())));
    out.i32(desc.capacity);
    for (const auto& p : desc.polygons) {
        // An overridden vertex_count changes only the stored number; every vertex in the list is
        // still written.
        out.compact(p.vertex_count.value_or(static_cast<std::int32_t>(p.vertices.size())));
        vec3(out, p.base);
        vec3(out, p.normal);
        vec3(out, p.texture_u);
        vec3(out, p.texture_v);
        for (const auto& v : p.vertices) vec3(out, v);
        out.u32(p.poly_flags).compact(p.actor).compact(p.texture);
        // Stores item_name_index when set, otherwise the value package.name returns for item_name,
        // which also interns that name.
        out.compact(p.item_name_index.value_or(package.name(p.item_name)));
        out.compact(p.link).compact(p.brush_poly);
        out.u16(static_cast<std::uint16_t>(p.pan_u)).u16(static_cast<std::uint16_t>(p.pan_v));
    }
    out.bytes(desc.trailing);
    return out.take();
}

std::int32_t MapWriter::object(std::string_view class_name, std::string name,
                               std::vector<std::byte> payload, std::uint32_t flags,
                               std::string_view class_package) {
    // The class is imported before the export is added, so its import exists by the time the
    // export refers to it.
    const std::int32_t class_ref = m_package.import_class(class_name, class_package);
    const std::int32_t reference = m_package.export_object({.name = std::move(name),
                                                            .class_ref = class_ref,
                                                            .flags = flags,
                                                            .payload = std::move(payload)});
    // export_object returns index + 1, so after the first export (reference 1) next_reference
    // gives 2.
    m_next = reference + 1;
    return reference;
}

std::int32_t MapWriter::model(const ModelSpec& desc, std::string name) {
    return object("Model", std::move(name), model_payload(m_package, desc));
}

std::int32_t MapWriter::level(const LevelSpec& desc, std::string name) {
    return object("Level", std::move(name), level_payload(m_package, desc));
}

std::int32_t MapWriter::polys(const PolysSpec& desc, std::string name) {
    return object("Polys", std::move(name), polys_payload(m_package, desc));
}

std::int32_t MapWriter::actor(std::string_view class_name, std::string name,
                              std::vector<std::byte> properties, std::uint32_t flags,
                              std::string_view class_package) {
    // The property block is the whole payload, with no data after it.
    return object(class_name, std::move(name), std::move(properties), flags, class_package);
}

}  // namespace quorvel::support

/*
 * Turns mesh and animation test records into export payloads of a PackageWriter. mesh() lays a
 * payload out once at base 0, which interns its names and registers the export, and keeps the
 * record. relayout() later rebuilds every kept mesh payload at the payload offset the package
 * really gives it, because from version 62 on the lazy arrays store absolute end offsets. bytes(),
 * payload_offset() and open() each call relayout() first, so the offsets they see are current.
 * animation() writes its payload only once, since it holds no absolute offsets, and every payload
 * gets its Damage applied last.
 */
#include "support/mesh_writer.h"

#include <algorithm>

#include "support/package_fixture.h"
#include "support/property_writer.h"

namespace quorvel::support {

namespace {

void vec3(ByteWriter& out, const glm::vec3& v) { out.f32(v.x).f32(v.y).f32(v.z); }

// Writes minimum, maximum, then the one valid byte: 25 bytes per box.
void box(ByteWriter& out, const BoundsSpec& b) {
    vec3(out, b.minimum);
    vec3(out, b.maximum);
    out.u8(b.valid);
}

void u16_list(ByteWriter& out, const std::vector<std::uint16_t>& values) {
    out.compact(static_cast<std::int32_t>(values.size()));
    for (const auto v : values) out.u16(v);
}

// The cut comes before the flips, so a flip past the cut length is skipped. A cut at or past the
// size changes nothing. Example: 10 bytes with cut 4 and a flip at 6 leaves 4 unflipped bytes.
std::vector<std::byte> damaged(std::vector<std::byte> bytes, const Damage& damage) {
    if (damage.cut && *damage.cut < bytes.size()) bytes.resize(*damage.cut);
    for (const auto& [at, mask] : damage.flips)
        if (at < bytes.size()) bytes[at] ^= std::byte{mask};
    return bytes;
}

// An empty class name gives reference 0 and no import. Otherwise import_class reuses or adds the
// Engine package import and the class import.
std::int32_t class_reference(PackageWriter& package, const std::string& class_name) {
    return class_name.empty() ? 0 : package.import_class(class_name, "Engine");
}

// Name and group are written as interned name indexes. notify_count replaces only the written
// count while every listed notify is still written, so a test can make the count and the data
// disagree.
void sequences(ByteWriter& out, PackageWriter& package, const std::vector<SequenceSpec>& list) {
    out.compact(static_cast<std::int32_t>(list.size()));
    for (const auto& s : list) {
        out.compact(package.name(s.name)).compact(package.name(s.group));
        out.i32(s.start_frame).i32(s.frame_count);
        out.compact(s.notify_count.value_or(static_cast<std::int32_t>(s.notifies.size())));
        for (const auto& n : s.notifies) out.f32(n.time).compact(package.name(n.function));
        out.f32(s.rate);
    }
}

void lod_record(ByteWriter& out, const LodSpec& lod) {
    u16_list(out, lod.collapse_points);
    u16_list(out, lod.face_levels);
    out.compact(lod.face_count.value_or(static_cast<std::int32_t>(lod.faces.size())));
    for (const auto& f : lod.faces) out.u16(f[0]).u16(f[1]).u16(f[2]).u16(f[3]);
    u16_list(out, lod.collapse_wedges);
    out.compact(static_cast<std::int32_t>(lod.wedges.size()));
    for (const auto& w : lod.wedges) out.u16(w.vertex).u8(w.u).u8(w.v);
    out.compact(static_cast<std::int32_t>(lod.materials.size()));
    for (const auto& m : lod.materials) out.u32(m.poly_flags).i32(m.texture_index);
    out.compact(static_cast<std::int32_t>(lod.special_faces.size()));
    for (const auto& f : lod.special_faces) out.u16(f[0]).u16(f[1]).u16(f[2]).u16(f[3]);
    // After the special faces come a zero u32, the wedge offset and 24 zero bytes. Then the remap
    // list and a closing zero u32.
    out.u32(0).u32(lod.wedge_offset).zeros(6 * 4);
    u16_list(out, lod.remap);
    out.u32(0);
}

// extended_wedges is written as the count, followed by that many 12-byte zero records. A negative
// count writes the count and no records.
void skin_record(ByteWriter& out, PackageWriter& package, const SkinSpec& skin) {
    out.compact(skin.extended_wedges);
    for (std::int32_t i = 0; i < skin.extended_wedges; ++i) out.u16(0).u16(0).u32(0).u32(0);
    out.compact(static_cast<std::int32_t>(skin.points.size()));
    for (const auto& p : skin.points) vec3(out, p);
    out.compact(static_cast<std::int32_t>(skin.bones.size()));
    // Each bone is its name index, a zero u32, four orientation floats, the position, 16 zero
    // bytes, a zero i32 and the parent.
    for (const auto& b : skin.bones) {
        out.compact(package.name(b.name)).u32(0);
        for (const float c : b.orientation) out.f32(c);
        vec3(out, b.position);
        out.zeros(16).i32(0).u32(b.parent);
    }
    out.compact(static_cast<std::int32_t>(skin.weight_ranges.size()));
    // Each range is padded with two zero u16 values to 8 bytes.
    for (const auto& r : skin.weight_ranges) out.u16(r[0]).u16(r[1]).u16(0).u16(0);
    out.compact(static_cast<std::int32_t>(skin.weights.size()));
    for (const auto& w : skin.weights) out.u16(w[0]).u16(w[1]);
    out.compact(static_cast<std::int32_t>(skin.local_points.size()));
    for (const auto& p : skin.local_points) vec3(out, p);
    out.u32(0).compact(skin.default_animation).u32(skin.weapon_bone);
    for (const auto& v : skin.weapon_adjustment) vec3(out, v);
}

}  // namespace

// x goes to bits 0–10, y to bits 11–21 and z to bits 22–31. Higher bits are dropped, so negatives
// wrap: x = -1 gives 0x7FF. Example: pack_vertex(1, 2, 3) = 1 | 2<<11 | 3<<22 = 0x00C01001.
std::uint32_t pack_vertex(std::int32_t x, std::int32_t y, std::int32_t z) {
    return (static_cast<std::uint32_t>(x) & 0x7FF) |
           ((static_cast<std::uint32_t>(y) & 0x7FF) << 11) |
           ((static_cast<std::uint32_t>(z) & 0x3FF) << 22);
}

// base is where this payload will start in the file. From version 62 on, each lazy array carries a
// 4-byte end offset and each sphere takes 16 bytes instead of 12.
std::vector<std::byte> MeshPackageWriter::mesh_payload(const MeshRecord& r, std::size_t base) {
    const std::uint16_t version = m_package.version();
    const bool lazy = version >= 62;
    const std::size_t sphere = lazy ? 16 : 12;
    ByteWriter out;
    // The property block of a fresh PropertyWriter comes first, then the bounds and a zeroed
    // sphere.
    out.bytes(PropertyWriter{m_package}.bytes());
    box(out, r.bounds);
    out.zeros(sphere);

    // A lazy array's end offset is absolute: the payload's base plus where the array ends.
    const auto lazy_array = [&](std::int32_t count, std::int32_t shift,
                                const auto& write_elements) {
        // A u32 placeholder is reserved before the count and patched once the elements are
        // written. Example: base 1000 and an array ending 45 bytes into the payload store 1045. A
        // nonzero shift lets a test store a wrong end.
        std::size_t end_at = 0;
        if (lazy) {
            end_at = out.size();
            out.u32(0);
        }
        out.compact(count);
        write_elements();
        if (lazy)
            out.patch_u32(end_at, static_cast<std::uint32_t>(base + out.size() +
                                                             static_cast<std::size_t>(shift)));
    };
    // vertex_count replaces only the written count, so it can disagree with the packed vertices
    // that follow.
    lazy_array(r.vertex_count.value_or(static_cast<std::int32_t>(r.vertices.size())),
               r.vertex_end_shift, [&] {
                   for (const auto v : r.vertices) out.u32(v);
               });
    // The payload stops right after the vertex array, but the damage is still applied.
    if (r.end_after_vertices) return damaged(out.take(), r.damage);
    // Each triangle is three u16 vertices, six uv bytes, the flags and the texture index: 20
    // bytes.
    lazy_array(static_cast<std::int32_t>(r.triangles.size()), 0, [&] {
        for (const auto& t : r.triangles) {
            out.u16(t.vertices[0]).u16(t.vertices[1]).u16(t.vertices[2]);
            for (const auto b : t.uv) out.u8(b);
            out.u32(t.poly_flags).i32(t.texture_index);
        }
    });
    sequences(out, m_package, r.sequences);
    // Each connection is 8 zero bytes. A negative count is written as given, and max() keeps the
    // element bytes at none.
    lazy_array(r.connections, 0,
               [&] { out.zeros(8 * static_cast<std::size_t>(std::max(r.connections, 0))); });
    box(out, r.second_bounds);
    out.zeros(sphere);
    lazy_array(r.vertex_links, 0,
               [&] { out.zeros(4 * static_cast<std::size_t>(std::max(r.vertex_links, 0))); });
    out.compact(static_cast<std::int32_t>(r.textures.size()));
    for (const auto t : r.textures) out.compact(t);
    out.compact(static_cast<std::int32_t>(r.frame_bounds.size()));
    for (const auto& b : r.frame_bounds) box(out, b);
    // Zeroed spheres of the version's size follow the count. As above, a negative count writes no
    // sphere bytes.
    out.compact(r.frame_spheres)
        .zeros(sphere * static_cast<std::size_t>(std::max(r.frame_spheres, 0)));
    const auto vertex_total = static_cast<std::int32_t>(r.vertices.size());
    out.i32(r.frame_vertices.value_or(vertex_total));
    out.i32(r.animation_frames.value_or(vertex_total == 0 ? 0 : 1));
    out.u32(0).u32(0);
    vec3(out, r.scale);
    vec3(out, r.origin);
    for (const auto a : r.rotation_origin) out.i32(a);
    out.i32(0).i32(0);
    // Version 65 writes only the first texture_lod entry, or 0. Versions after 65 write a counted
    // list, and earlier versions write nothing here.
    if (version == 65) {
        out.u32(r.texture_lod.empty() ? 0 : r.texture_lod[0]);
    } else if (version > 65) {
        out.compact(static_cast<std::int32_t>(r.texture_lod.size()));
        for (const auto v : r.texture_lod) out.u32(v);
    }
    // The LOD and skin records depend only on whether they are set, not on class_name.
    if (r.lod) lod_record(out, *r.lod);
    if (r.skin) skin_record(out, m_package, *r.skin);
    // The trailing bytes come before the damage, so a cut or a flip can reach them.
    for (const auto b : r.trailing) out.u8(b);
    return damaged(out.take(), r.damage);
}

// The class is imported before the payload is laid out, so the import's names are interned first.
// An unnamed mesh is called "Mesh<n>", where n counts the meshes added so far.
std::size_t MeshPackageWriter::mesh(MeshRecord record) {
    const std::int32_t class_ref = class_reference(m_package, record.class_name);
    // Laid out once here so that every name is interned; bytes() lays it out again.
    auto payload = mesh_payload(record, 0);
    const auto reference =
        m_package.export_object({.name = record.name.empty()
                                             ? "Mesh" + std::to_string(m_meshes.size())
                                             : record.name,
                                 .class_ref = class_ref,
                                 .payload = std::move(payload)});
    // export_object returns a 1-based reference, so the first export has index 0.
    const auto index = static_cast<std::size_t>(reference - 1);
    m_meshes.emplace_back(index, std::move(record));
    return index;
}

// Nothing here depends on where the payload lands, so it is written in its final form at once,
// damage included.
std::size_t MeshPackageWriter::animation(const AnimationRecord& r) {
    const std::int32_t class_ref = class_reference(m_package, r.class_name);
    ByteWriter out;
    out.bytes(PropertyWriter{m_package}.bytes());
    out.compact(static_cast<std::int32_t>(r.bones.size()));
    for (const auto& b : r.bones) out.compact(m_package.name(b.name)).u32(b.flags).u32(b.parent);
    out.compact(static_cast<std::int32_t>(r.moves.size()));
    for (const auto& m : r.moves) {
        for (const float v : m.root_speed) out.f32(v);
        out.f32(m.track_time).u32(m.start_bone).u32(m.flags);
        out.compact(static_cast<std::int32_t>(m.bone_indices.size()));
        for (const auto b : m.bone_indices) out.u32(b);
        out.compact(static_cast<std::int32_t>(m.tracks.size()));
        for (const auto& t : m.tracks)
            out.u32(t.flags)
                .compact(t.rotations)
                .compact(t.positions)
                .compact(t.times)
                .f32(t.position_scale)
                .f32(t.time_scale);
    }
    sequences(out, m_package, r.sequences);
    // Each int16 component goes out through a u16 cast, which keeps its bit pattern.
    const auto triples = [&](const std::vector<std::array<std::int16_t, 3>>& pool) {
        out.compact(static_cast<std::int32_t>(pool.size()));
        for (const auto& v : pool)
            for (const auto c : v) out.u16(static_cast<std::uint16_t>(c));
    };
    triples(r.rotations);
    triples(r.positions);
    out.compact(static_cast<std::int32_t>(r.times.size()));
    for (const auto t : r.times) out.u8(t);
    for (const auto b : r.trailing) out.u8(b);
    // n is the number of exports so far. It is read from layout(), which runs a full package build
    // on every call.
    const auto reference = m_package.export_object(
        {.name = "Anim" + std::to_string(m_package.layout().payload_offsets.size()),
         .class_ref = class_ref,
         .payload = damaged(out.take(), r.damage)});
    return static_cast<std::size_t>(reference - 1);
}

void MeshPackageWriter::relayout() {
    // Payload sizes do not depend on where they start, so one pass settles every offset.
    const auto layout = m_package.layout();
    // The layout is taken once before the loop. It stays valid while payloads are replaced,
    // because their sizes do not change. at() throws for an index the layout lacks.
    for (const auto& [index, record] : m_meshes)
        m_package.payload(index, mesh_payload(record, layout.payload_offsets.at(index)));
}

// relayout() must run first, or lazy end offsets would still assume base 0.
std::vector<std::byte> MeshPackageWriter::bytes() {
    relayout();
    return m_package.bytes();
}

// relayout() runs first so the offset matches what bytes() would write.
std::size_t MeshPackageWriter::payload_offset(std::size_t export_index) {
    relayout();
    return m_package.layout().payload_offsets.at(export_index);
}

package::Package MeshPackageWriter::open(std::string display_name) {
    // relayout() runs first, so the opened package holds the same bytes that bytes() returns.
    relayout();
    return open_written(m_package, std::move(display_name));
}

}  // namespace quorvel::support

/*
 * Decodes Mesh, LodMesh and SkeletalMesh exports and supplies reading helpers that the animation
 * reader also calls. After the tagged properties, Mesh::decode reads the export's binary layout in
 * a fixed order: bounds, packed vertices, classic triangle records, sequences, several skipped
 * arrays, frame layout, scale and origin, then a version-dependent texture level-of-detail field.
 * From version 62 on, arrays carry a stored end offset, and each is checked against it after
 * reading. Mesh triangles come from the classic records; the other two classes use lod_triangles,
 * which reads on from the same reader. Normals are computed only after the whole export has been
 * read.
 */
#include "mesh/decode.h"

#include <algorithm>
#include <string_view>

#include "base/checked.h"
#include "mesh/geometry.h"

namespace quorvel::mesh {

namespace {

// From this version on, lazily loaded arrays start with their absolute end offset and
// bounding spheres carry a fourth float.
constexpr std::uint16_t lazy_array_version = 62;
// Version 65 stores the texture level of detail as one float, later versions as a list.
constexpr std::uint16_t texture_lod_float_version = 65;

bool has_lazy_arrays(const Reader& reader) {
    return reader.summary().version >= lazy_array_version;
}

// Bits 0-10 and 11-21 hold 11-bit two's complement x and y, bits 22-31 a 10-bit z.
glm::vec3 unpack_vertex(std::uint32_t v) {
    // Sign extension by flipping and then subtracting the sign bit: for width 11, 0x7FF becomes
    // 0x3FF - 0x400 = -1 and 0x3FF becomes 0x7FF - 0x400 = 1023. So x and y span -1024 to 1023 and
    // z spans -512 to 511.
    const auto field = [](std::uint32_t bits, unsigned width) {
        const std::uint32_t sign = 1u << (width - 1);
        return static_cast<float>(static_cast<std::int32_t>(bits ^ sign) -
                                  static_cast<std::int32_t>(sign));
    };
    return {field(v & 0x7FF, 11), field((v >> 11) & 0x7FF, 11), field(v >> 22, 10)};
}

// Record: vertex indices as u16s, one byte per texture coordinate, the polygon flags and a signed
// texture index. Nothing is range-checked here.
std::expected<ClassicTriangle, Error> read_classic_triangle(Reader& reader) {
    ClassicTriangle t;
    for (auto& v : t.vertices) v = QUORVEL_MESH_READ(reader.read_u16());
    for (auto& uv : t.uv)
        for (auto& byte : uv) byte = QUORVEL_MESH_READ(reader.read_u8());
    t.poly_flags = QUORVEL_MESH_READ(reader.read_u32());
    t.texture_index = QUORVEL_MESH_READ(reader.read_i32());
    return t;
}

// Start frame and frame count are stored as i32s and must not be negative. Notifications are a
// list of time and function-name pairs, and the rate that follows is not checked.
std::expected<MeshAnimationSequence, Error> read_sequence(Reader& reader) {
    MeshAnimationSequence s;
    s.name = QUORVEL_TRY(read_name(reader, "animation sequence name"));
    s.group = QUORVEL_TRY(read_name(reader, "animation sequence group"));
    const std::int32_t start = QUORVEL_MESH_READ(reader.read_i32());
    if (start < 0)
        return std::unexpected(Error{InvalidCount{"animation sequence start frame", start}});
    const std::int32_t frames = QUORVEL_MESH_READ(reader.read_i32());
    if (frames < 0)
        return std::unexpected(Error{InvalidCount{"animation sequence frames", frames}});
    s.start_frame = static_cast<std::size_t>(start);
    s.frame_count = static_cast<std::size_t>(frames);
    s.notifies = QUORVEL_TRY(read_vec(reader, "animation notifications",
                                      [](Reader& r) -> std::expected<MeshAnimationNotify, Error> {
                                          MeshAnimationNotify n;
                                          n.time = QUORVEL_MESH_READ(r.read_f32());
                                          n.function = QUORVEL_TRY(
                                              read_name(r, "animation notification function"));
                                          return n;
                                      }));
    s.rate = QUORVEL_MESH_READ(reader.read_f32());
    return s;
}

// Unlike read_count, these counts are plain i32s, not compact indices.
std::expected<std::size_t, Error> read_frame_count(Reader& reader, std::string_view field) {
    const std::int32_t count = QUORVEL_MESH_READ(reader.read_i32());
    if (count < 0) return std::unexpected(Error{InvalidCount{std::string{field}, count}});
    return static_cast<std::size_t>(count);
}

// Skeletal meshes live in a space mirrored in y: the box's y range flips.
MeshBox mirror_box(const MeshBox& box) {
    // Negating y swaps which end is the minimum, so each axis is sorted again: a y range of -2 to
    // 5 becomes -5 to 2.
    const float y0 = -box.minimum.y;
    const float y1 = -box.maximum.y;
    return {{std::min(box.minimum.x, box.maximum.x), std::min(y0, y1),
             std::min(box.minimum.z, box.maximum.z)},
            {std::max(box.minimum.x, box.maximum.x), std::max(y0, y1),
             std::max(box.minimum.z, box.maximum.z)}};
}

}  // namespace

// Counts are compact indices. A negative one fails with the field named, so sizes taken from a
// count are never negative.
std::expected<std::size_t, Error> read_count(Reader& reader, std::string_view field) {
    const std::int32_t count = QUORVEL_MESH_READ(reader.read_compact_index());
    if (count < 0) return std::unexpected(Error{InvalidCount{std::string{field}, count}});
    return static_cast<std::size_t>(count);
}

// Before version 62 there is no end offset and the caller gets nullopt. From version 62 on, the
// u32 read here is the absolute offset where the array must end.
std::expected<std::optional<std::uint32_t>, Error> lazy_end(Reader& reader) {
    if (!has_lazy_arrays(reader)) return std::nullopt;
    return QUORVEL_MESH_READ(reader.read_u32());
}

// A nullopt end checks nothing, so files older than version 62 always pass.
std::expected<void, Error> check_lazy_end(const Reader& reader, std::string_view field,
                                          std::optional<std::uint32_t> end) {
    if (end && reader.offset() != *end)
        return std::unexpected(Error{InvalidLazyArray{std::string{field}, reader.offset(), *end}});
    return {};
}

// Reads the end offset and the count, consumes count * element_size bytes without parsing them,
// and then checks that the reader landed on the end offset.
std::expected<void, Error> skip_lazy_vec(Reader& reader, std::string_view field,
                                         std::size_t element_size) {
    const auto end = QUORVEL_TRY(lazy_end(reader));
    const std::size_t count = QUORVEL_TRY(read_count(reader, field));
    // A count is below 2^31 and element sizes are small: the product fits a 64-bit word.
    QUORVEL_MESH_READ(reader.read_bytes(count * element_size));
    return check_lazy_end(reader, field, end);
}

// Six floats (minimum, then maximum) and a validity byte are always consumed. A zero byte yields
// nullopt without checking the floats. A valid box needs finite values and a minimum not above the
// maximum on each axis.
std::expected<std::optional<MeshBox>, Error> read_box(Reader& reader) {
    std::array<float, 6> v{};
    for (auto& value : v) value = QUORVEL_MESH_READ(reader.read_f32());
    const std::uint8_t valid = QUORVEL_MESH_READ(reader.read_u8());
    if (valid == 0) return std::nullopt;
    for (const float value : v)
        if (!is_finite(value)) return std::unexpected(Error{InvalidFloat{"mesh bounds", value}});
    const MeshBox box{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
    if (box.minimum.x > box.maximum.x || box.minimum.y > box.maximum.y ||
        box.minimum.z > box.maximum.z)
        return std::unexpected(Error{InvalidBounds{box.minimum, box.maximum}});
    return box;
}

// The sphere is three floats before version 62 and four from then on; its contents are skipped.
std::expected<void, Error> skip_sphere(Reader& reader) {
    QUORVEL_MESH_READ(reader.read_bytes(has_lazy_arrays(reader) ? 16 : 12));
    return {};
}

// No finiteness check here: callers get the raw floats.
std::expected<glm::vec3, Error> read_vec3(Reader& reader) {
    glm::vec3 v;
    v.x = QUORVEL_MESH_READ(reader.read_f32());
    v.y = QUORVEL_MESH_READ(reader.read_f32());
    v.z = QUORVEL_MESH_READ(reader.read_f32());
    return v;
}

std::expected<std::string, Error> read_name(Reader& reader, std::string_view field) {
    return std::string{QUORVEL_MESH_READ(reader.read_name(field))};
}

std::expected<std::vector<MeshAnimationSequence>, Error> read_anim_sequences(Reader& reader) {
    return read_vec(reader, "animation sequences", read_sequence);
}

// An empty vertex list skips every check. Otherwise frame_vertices times animation_frames must
// equal the vertex count, and an overflowing product counts as a mismatch. Each sequence must also
// end within the frames: with 100 vertices, 25 per frame and 4 frames, a sequence that starts at 3
// with 2 frames ends at 5 and fails.
std::expected<void, Error> validate_animation(std::size_t vertex_count, std::size_t frame_vertices,
                                              std::size_t animation_frames,
                                              const std::vector<MeshAnimationSequence>& sequences) {
    if (vertex_count == 0) return {};
    const auto product = base::checked_mul(frame_vertices, animation_frames);
    if (!product || *product != vertex_count)
        return std::unexpected(
            Error{InvalidAnimationLayout{frame_vertices, animation_frames, vertex_count}});
    for (const auto& s : sequences) {
        // Both values come from non-negative i32s: the sum cannot overflow a 64-bit word.
        const std::size_t end = s.start_frame + s.frame_count;
        if (end > animation_frames)
            return std::unexpected(
                Error{InvalidAnimationSequence{s.name, s.start_frame, end, animation_frames}});
    }
    return {};
}

// Only the three class names are accepted; anything else, including a missing class name, fails
// before the export body is read.
std::expected<Mesh, Error> Mesh::decode(const package::Package& file, std::size_t export_index) {
    const auto& summary = file.summary;
    if (export_index >= summary.exports.size())
        return std::unexpected(Error{Package{package::Error{
            package::InvalidExportIndex{summary.package, export_index, summary.exports.size()}}}});
    const std::string class_name{
        summary.class_name(summary.exports[export_index]).value_or(std::string_view{})};
    const bool skeletal = class_name == "SkeletalMesh";
    if (class_name != "Mesh" && class_name != "LodMesh" && !skeletal)
        return std::unexpected(Error{UnsupportedClass{class_name}});

    Reader reader = QUORVEL_MESH_READ(file.export_reader(export_index));
    while (QUORVEL_MESH_READ(reader.next_property())) {
    }

    Mesh mesh;
    mesh.bounds = QUORVEL_TRY(read_box(reader));
    QUORVEL_TRY(skip_sphere(reader));

    const auto vertices_end = QUORVEL_TRY(lazy_end(reader));
    const std::size_t vertex_count = QUORVEL_TRY(read_count(reader, "mesh vertices"));
    for (std::size_t i = 0; i < vertex_count; ++i)
        mesh.vertices.push_back(unpack_vertex(QUORVEL_MESH_READ(reader.read_u32())));
    QUORVEL_TRY(check_lazy_end(reader, "mesh vertices", vertices_end));

    const auto triangles_end = QUORVEL_TRY(lazy_end(reader));
    const std::size_t triangle_count = QUORVEL_TRY(read_count(reader, "mesh triangles"));
    std::vector<ClassicTriangle> classic;
    // Classic triangle records are read for every class so the reader stays aligned, but they are
    // kept only for Mesh.
    for (std::size_t i = 0; i < triangle_count; ++i) {
        const auto record = QUORVEL_TRY(read_classic_triangle(reader));
        if (class_name == "Mesh") classic.push_back(record);
    }
    QUORVEL_TRY(check_lazy_end(reader, "mesh triangles", triangles_end));

    mesh.sequences = QUORVEL_TRY(read_anim_sequences(reader));
    // Connections (8 bytes each), a second box (still validated) and sphere, and vertex links (4
    // bytes each) are consumed and dropped.
    QUORVEL_TRY(skip_lazy_vec(reader, "mesh connections", 8));
    QUORVEL_TRY(read_box(reader));
    QUORVEL_TRY(skip_sphere(reader));
    QUORVEL_TRY(skip_lazy_vec(reader, "mesh vertex links", 4));
    mesh.textures = QUORVEL_TRY(read_vec(
        reader, "mesh textures", [](Reader& r) { return lift(r.read_object_reference()); }));
    // The per-frame box and sphere lists are parsed only to advance the reader; each valid box is
    // still checked.
    QUORVEL_TRY(skip_vec(reader, "mesh bounding boxes", read_box));
    QUORVEL_TRY(skip_vec(reader, "mesh bounding spheres", skip_sphere));
    mesh.frame_vertices = QUORVEL_TRY(read_frame_count(reader, "frame vertices"));
    mesh.animation_frames = QUORVEL_TRY(read_frame_count(reader, "animation frames"));
    // Two 8-byte runs are skipped around the scale, the origin and the rotation-origin angles.
    QUORVEL_MESH_READ(reader.read_bytes(8));
    mesh.scale = QUORVEL_TRY(read_vec3(reader));
    mesh.origin = QUORVEL_TRY(read_vec3(reader));
    for (auto& angle : mesh.rotation_origin) angle = QUORVEL_MESH_READ(reader.read_i32());
    QUORVEL_MESH_READ(reader.read_bytes(8));

    // Version 65 has a single 4-byte float here, later versions a list of u32s, and earlier
    // versions nothing.
    const std::uint16_t version = reader.summary().version;
    if (version == texture_lod_float_version) {
        QUORVEL_MESH_READ(reader.read_bytes(4));
    } else if (version > texture_lod_float_version) {
        QUORVEL_TRY(skip_vec(reader, "texture LOD", [](Reader& r) { return lift(r.read_u32()); }));
    }

    // Runs before the geometry is built, so frame_size below can rely on frame_vertices times
    // frames matching a non-empty vertex count.
    QUORVEL_TRY(validate_animation(mesh.vertices.size(), mesh.frame_vertices, mesh.animation_frames,
                                   mesh.sequences));

    // A frame_vertices of 0 means one static frame that covers every vertex.
    const std::size_t frame_size =
        mesh.frame_vertices != 0 ? mesh.frame_vertices : mesh.vertices.size();
    DecodedGeometry geometry;
    if (class_name == "Mesh") {
        // Can only trigger with an empty vertex list and a nonzero frame_vertices, a case that
        // validate_animation lets through. Classic triangles then index the first frame only.
        if (frame_size > mesh.vertices.size())
            return std::unexpected(Error{InvalidAnimationLayout{
                mesh.frame_vertices, mesh.animation_frames, mesh.vertices.size()}});
        geometry = QUORVEL_TRY(classic_triangles(
            std::span<const glm::vec3>{mesh.vertices}.first(frame_size), classic));
    } else {
        // lod_triangles reads the remaining LodMesh or SkeletalMesh data from the same reader, so
        // the trailing-data check has to come after it.
        geometry = QUORVEL_TRY(lod_triangles(reader, mesh.vertices, frame_size, skeletal));
    }
    // Checked before the normals, which cannot fail and are the costly part.
    if (reader.remaining() != 0)
        return std::unexpected(Error{TrailingData{"mesh", reader.remaining()}});
    // Caps frames times faces at max_animation_face_normals, testing by division so the product is
    // never formed. Frames are limited to those the vertex list actually holds.
    if (mesh.frame_vertices != 0) {
        const std::size_t frames =
            std::min(mesh.animation_frames, mesh.vertices.size() / mesh.frame_vertices);
        const std::size_t faces = geometry.triangle_vertices.size();
        if (faces != 0 && frames > max_animation_face_normals / faces)
            return std::unexpected(Error{AnimationTooLarge{frames, faces}});
    }
    mesh.normals = animation_normals(mesh.vertices, geometry.triangle_vertices, mesh.frame_vertices,
                                     mesh.animation_frames);

    // Skeletal meshes flip y: the bounds are mirrored and the second rotation-origin component is
    // negated to match.
    if (skeletal) {
        if (mesh.bounds) mesh.bounds = mirror_box(*mesh.bounds);
        mesh.rotation_origin[1] = base::wrapping_neg(mesh.rotation_origin[1]);
    }
    mesh.triangles = std::move(geometry.triangles);
    mesh.triangle_vertices = std::move(geometry.triangle_vertices);
    mesh.attachment = geometry.attachment;
    // Only skeletal geometry brings a skeleton and a default animation.
    if (geometry.skeletal) {
        mesh.skeletal = std::move(geometry.skeletal->skeletal);
        mesh.default_animation = geometry.skeletal->default_animation;
    }
    return mesh;
}

// Empty for a mesh without a skeleton; otherwise one name per bone, in bone order.
std::vector<std::string> Mesh::bone_names() const {
    std::vector<std::string> names;
    if (!skeletal) return names;
    for (const auto& bone : skeletal->bones) names.push_back(bone.name);
    return names;
}

}  // namespace quorvel::mesh

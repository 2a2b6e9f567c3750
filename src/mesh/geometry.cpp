/*
 * Reads the level-of-detail and skinning records and builds render triangles and per-vertex
 * normals from them. lod_triangles reads face, wedge and material lists in file order and, for
 * skeletal meshes, calls decode_skeletal_mesh. It then resolves each face corner through its
 * wedge, the wedge offset and an optional remap to a position index before computing normals over
 * the finished triangle list. classic_triangles does the same for vertex-animated records against
 * the first frame. animation_normals and sample_triangles recompute normals per frame and re-pose
 * stored triangles, and index lookups that would leave a list return InvalidIndex.
 */
#include "mesh/geometry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "mesh/decode.h"

namespace quorvel::mesh {

namespace {

// Level-of-detail records that live only while the triangles are built.
struct LodFace {
    // Each wedge number indexes the wedge list and `material` indexes the material list; both go
    // through checked_ref before use.
    std::array<std::uint16_t, 3> wedges{};
    std::uint16_t material = 0;
};
// `vertex` is a position number before the wedge offset and remap are applied; u and v are byte
// texture coordinates.
struct LodWedge {
    std::uint16_t vertex = 0;
    std::uint8_t u = 0, v = 0;
};
struct LodMaterial {
    std::uint32_t poly_flags = 0;
    std::int32_t texture_index = 0;
};
// The bone's weights are weights[first, first + count).
struct BoneWeightRange {
    std::uint16_t first = 0, count = 0;
};
// `point` indexes the skeletal mesh points; `weight` is a u16 fraction that becomes weight /
// 65535.
struct BoneWeight {
    std::uint16_t point = 0, weight = 0;
};

// The cross product (b - a) × (c - a), normalized. For a = (0,0,0), b = (1,0,0), c = (0,1,0) it
// gives (0,0,1). A degenerate triangle yields zero and so adds nothing to its vertices.
glm::vec3 face_normal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    const glm::vec3 u = b - a;
    const glm::vec3 v = c - a;
    return normalize_or_zero({u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x});
}

// Dividing by 256 keeps coordinates below 1: u = 128 gives 0.5 and u = 255 gives 0.99609375.
glm::vec2 texture_coordinates(std::uint8_t u, std::uint8_t v) {
    return {static_cast<float>(u) / 256.0f, static_cast<float>(v) / 256.0f};
}

// A compact count followed by that many u16 values, read one by one and dropped.
std::expected<void, Error> skip_u16s(Reader& reader, std::string_view field) {
    return skip_vec(reader, field, [](Reader& r) { return lift(r.read_u16()); });
}

// Fields are read in stored order: a name, a dropped u32, four quaternion floats in x, y, z, w
// order, the position, 20 skipped bytes, then the parent index.
std::expected<SkeletalBone, Error> read_bone(Reader& reader) {
    SkeletalBone bone;
    bone.name = QUORVEL_TRY(read_name(reader, "reference skeleton bone"));
    QUORVEL_MESH_READ(reader.read_u32());
    std::array<float, 4> q{};
    for (auto& c : q) c = QUORVEL_MESH_READ(reader.read_f32());
    bone.position = QUORVEL_TRY(read_vec3(reader));
    QUORVEL_MESH_READ(reader.read_bytes(16 + 4));
    const std::uint32_t parent = QUORVEL_MESH_READ(reader.read_u32());
    bone.parent = parent;

    // For q = (0,0,0,2), length_squared is 4, so the division below by length 2 gives orientation
    // (0,0,0,1).
    const float length_squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    const bool finite = is_finite(q[0]) && is_finite(q[1]) && is_finite(q[2]) && is_finite(q[3]);
    // A near-zero quaternion has no direction to normalize to.
    if (!finite || !(length_squared > 1.1920929e-7f))
        return std::unexpected(
            Error{InvalidFloat{"reference skeleton orientation", length_squared}});
    // Reports NAN rather than the offending component.
    if (!is_finite(bone.position.x) || !is_finite(bone.position.y) || !is_finite(bone.position.z))
        return std::unexpected(Error{InvalidFloat{"reference skeleton position", NAN}});
    const float length = std::sqrt(length_squared);
    bone.orientation = quat_xyzw(q[0] / length, q[1] / length, q[2] / length, q[3] / length);
    return bone;
}

}  // namespace

// A zero vector gives an infinite reciprocal, and a NaN component gives NaN; both fall back to
// zero. A length that overflows to infinity gives a reciprocal of 0, which also fails. For (3,0,4)
// the length is 5 and the result is (0.6, 0, 0.8).
glm::vec3 normalize_or_zero(const glm::vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float reciprocal = 1.0f / length;
    if (!(std::isfinite(reciprocal) && reciprocal > 0.0f)) return glm::vec3{0.0f};
    return {v.x * reciprocal, v.y * reciprocal, v.z * reciprocal};
}

namespace {

// vertex_normals into `normals`, which holds one zeroed entry per position.
void accumulate_normals(std::span<const glm::vec3> positions,
                        std::span<const VertexTriple> triangles, std::span<glm::vec3> normals) {
    // Out-of-range triangles are skipped here, so callers may pass unchecked triangles. `normals`
    // must be exactly as long as `positions`.
    for (const auto& [a, b, c] : triangles) {
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
        // Unweighted: every face adds its unit normal, whatever its area.
        const glm::vec3 n = face_normal(positions[a], positions[b], positions[c]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    // A vertex that no triangle touches stays zero.
    for (auto& n : normals) n = normalize_or_zero(n);
}

}  // namespace

std::vector<glm::vec3> vertex_normals(std::span<const glm::vec3> positions,
                                      std::span<const VertexTriple> triangles) {
    std::vector<glm::vec3> normals(positions.size(), glm::vec3{0.0f});
    accumulate_normals(positions, triangles, normals);
    return normals;
}

std::vector<glm::vec3> animation_normals(std::span<const glm::vec3> vertices,
                                         std::span<const VertexTriple> triangles,
                                         std::size_t frame_vertices, std::size_t animation_frames) {
    if (frame_vertices == 0 || animation_frames == 0) return {};
    // Only whole stored frames are used. With 100 vertices, 30 per frame and 5 frames claimed,
    // min(5, 3) gives 3 frames and 90 normals, and the last 10 vertices get none.
    const std::size_t frames = std::min(animation_frames, vertices.size() / frame_vertices);
    // Sized by the vertices already in memory, never by a stored count alone.
    std::vector<glm::vec3> out(frames * frame_vertices, glm::vec3{0.0f});
    for (std::size_t f = 0; f < frames; ++f) {
        // Each frame is passed as its own subspan, so triangle indices are frame-relative: index 2
        // in frame 1 reaches vertices[frame_vertices + 2].
        const std::size_t first = f * frame_vertices;
        accumulate_normals(vertices.subspan(first, frame_vertices), triangles,
                           std::span{out}.subspan(first, frame_vertices));
    }
    return out;
}

std::expected<std::vector<MeshTriangle>, Error> sample_triangles(
    std::span<const MeshTriangle> triangles, std::span<const VertexTriple> triangle_vertices,
    std::span<const glm::vec3> vertices, std::span<const glm::vec3> normals) {
    if (triangles.size() != triangle_vertices.size())
        return std::unexpected(
            Error{InvalidIndex{"mesh animation face", triangle_vertices.size(), triangles.size()}});
    std::vector<MeshTriangle> out;
    out.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        // The copy keeps texture coordinates, poly flags and texture index; only each corner's
        // position and normal are replaced.
        MeshTriangle t = triangles[i];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t v = triangle_vertices[i][k];
            if (v >= vertices.size())
                return std::unexpected(
                    Error{InvalidIndex{"mesh animation vertex", v, vertices.size()}});
            // Normals are checked separately because that list may be shorter than the vertex
            // list.
            if (v >= normals.size())
                return std::unexpected(
                    Error{InvalidIndex{"mesh animation normal", v, normals.size()}});
            t.corners[k].position = vertices[v];
            t.corners[k].normal = normals[v];
        }
        out.push_back(t);
    }
    return out;
}

std::expected<DecodedGeometry, Error> classic_triangles(std::span<const glm::vec3> first_frame,
                                                        std::span<const ClassicTriangle> records) {
    DecodedGeometry out;
    // Every index is validated before any normal is computed, because the second loop indexes
    // first_frame and normals without checks.
    for (const auto& record : records) {
        VertexTriple triple{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t v = record.vertices[k];
            if (v >= first_frame.size())
                return std::unexpected(Error{InvalidIndex{"mesh vertex", v, first_frame.size()}});
            triple[k] = v;
        }
        out.triangle_vertices.push_back(triple);
    }
    const auto normals = vertex_normals(first_frame, out.triangle_vertices);
    out.triangles.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        MeshTriangle t;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t v = out.triangle_vertices[i][k];
            t.corners[k] = {first_frame[v], normals[v],
                            texture_coordinates(records[i].uv[k][0], records[i].uv[k][1])};
        }
        t.poly_flags = records[i].poly_flags;
        t.texture_index = records[i].texture_index;
        out.triangles.push_back(t);
    }
    return out;
}

// The reads below must follow the stored order exactly, since each list starts where the previous
// one ended.
std::expected<DecodedGeometry, Error> lod_triangles(package::ObjectReader& reader,
                                                    std::span<const glm::vec3> vertices,
                                                    std::size_t frame_size, bool skeletal) {
    // These lists are read only to advance the reader past them.
    QUORVEL_TRY(skip_u16s(reader, "collapse points"));
    QUORVEL_TRY(skip_u16s(reader, "face levels"));
    auto faces =
        QUORVEL_TRY(read_vec(reader, "LOD faces", [](Reader& r) -> std::expected<LodFace, Error> {
            LodFace f;
            for (auto& w : f.wedges) w = QUORVEL_MESH_READ(r.read_u16());
            f.material = QUORVEL_MESH_READ(r.read_u16());
            return f;
        }));
    // Skeletal faces are wound the other way round, matching the mirrored positions.
    if (skeletal)
        for (auto& f : faces) std::swap(f.wedges[0], f.wedges[1]);
    QUORVEL_TRY(skip_u16s(reader, "collapse wedges"));
    const auto wedges =
        QUORVEL_TRY(read_vec(reader, "LOD wedges", [](Reader& r) -> std::expected<LodWedge, Error> {
            LodWedge w;
            w.vertex = QUORVEL_MESH_READ(r.read_u16());
            w.u = QUORVEL_MESH_READ(r.read_u8());
            w.v = QUORVEL_MESH_READ(r.read_u8());
            return w;
        }));
    const auto materials = QUORVEL_TRY(
        read_vec(reader, "LOD materials", [](Reader& r) -> std::expected<LodMaterial, Error> {
            LodMaterial m;
            m.poly_flags = QUORVEL_MESH_READ(r.read_u32());
            m.texture_index = QUORVEL_MESH_READ(r.read_i32());
            return m;
        }));
    const auto special_faces =
        QUORVEL_TRY(read_vec(reader, "LOD special faces",
                             [](Reader& r) -> std::expected<std::array<std::uint16_t, 4>, Error> {
                                 std::array<std::uint16_t, 4> f{};
                                 for (auto& v : f) v = QUORVEL_MESH_READ(r.read_u16());
                                 return f;
                             }));
    // Of these eight values only the second is used, as an offset added to every wedge's vertex
    // number.
    std::array<std::uint32_t, 8> lod_values{};
    for (auto& v : lod_values) v = QUORVEL_MESH_READ(reader.read_u32());
    const std::size_t wedge_offset = lod_values[1];
    // When this list is non-empty, the offset wedge vertex becomes an index into it, and the entry
    // found there is the position number.
    const auto remap = QUORVEL_TRY(
        read_vec(reader, "animation vertex remap", [](Reader& r) { return lift(r.read_u16()); }));
    QUORVEL_MESH_READ(reader.read_u32());

    DecodedGeometry out;
    std::vector<glm::vec3> mirrored;
    // The skinning record comes next in the stream, so it is decoded before the triangles are
    // built. For skeletal meshes the positions are the mirrored skeletal points and `vertices` is
    // not used.
    if (skeletal) {
        out.skeletal = QUORVEL_TRY(decode_skeletal_mesh(reader));
        for (const auto& p : out.skeletal->skeletal.points)
            mirrored.push_back(mirror_skeletal_position(p));
    }
    const std::span<const glm::vec3> positions =
        skeletal ? std::span<const glm::vec3>{mirrored} : vertices;
    const std::size_t n = positions.size();
    // With 300 positions, frame_size 100 limits corners to the first 100; frame_size 0, or any
    // value of 300 or more, allows all 300.
    const std::size_t limit = (frame_size != 0 && frame_size < n) ? frame_size : n;

    for (const auto& face : faces) {
        VertexTriple triple{};
        for (std::size_t c = 0; c < 3; ++c) {
            const LodWedge& wedge = *QUORVEL_TRY(checked_ref(wedges, face.wedges[c], "LOD wedge"));
            // Wedge vertex 10 with offset 5 gives 15. With a remap, remap[15] replaces it, and the
            // result must be below `limit`.
            std::size_t v = wedge.vertex + wedge_offset;
            if (!remap.empty()) v = QUORVEL_TRY(checked(remap, v, "animation vertex remap"));
            if (v >= limit) return std::unexpected(Error{InvalidIndex{"LOD vertex", v, limit}});
            triple[c] = v;
        }
        out.triangle_vertices.push_back(triple);
    }

    // Only the first special face is used. Its first three of four values form the attachment
    // triangle, remapped like wedges and checked against the whole position count n.
    if (!special_faces.empty()) {
        VertexTriple attachment{};
        for (std::size_t k = 0; k < 3; ++k) {
            attachment[k] = special_faces[0][k];
            if (!remap.empty())
                attachment[k] =
                    QUORVEL_TRY(checked(remap, attachment[k], "attachment animation vertex remap"));
        }
        for (const std::size_t v : attachment)
            if (v >= n) return std::unexpected(Error{InvalidIndex{"mesh attachment vertex", v, n}});
        out.attachment = attachment;
    }

    // Normals are computed once, after every face's corners have been validated.
    const auto normals = vertex_normals(positions, out.triangle_vertices);
    out.triangles.reserve(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // A bad material index fails the whole decode, even though the face's corners were already
        // accepted.
        const LodMaterial& material =
            *QUORVEL_TRY(checked_ref(materials, faces[i].material, "LOD material"));
        MeshTriangle t;
        for (std::size_t c = 0; c < 3; ++c) {
            const LodWedge& wedge =
                *QUORVEL_TRY(checked_ref(wedges, faces[i].wedges[c], "LOD wedge"));
            const std::size_t v = out.triangle_vertices[i][c];
            t.corners[c] = {positions[v], normals[v], texture_coordinates(wedge.u, wedge.v)};
        }
        t.poly_flags = material.poly_flags;
        t.texture_index = material.texture_index;
        out.triangles.push_back(t);
    }
    return out;
}

// The fields are read in stored order: extended wedges, points, bones, weight ranges, weights,
// local points, a u32, the default animation, the weapon bone and four adjustment vectors.
std::expected<DecodedSkeletalMesh, Error> decode_skeletal_mesh(package::ObjectReader& reader) {
    QUORVEL_TRY(
        skip_vec(reader, "extended mesh wedges", [](Reader& r) -> std::expected<void, Error> {
            QUORVEL_MESH_READ(r.read_u16());
            QUORVEL_MESH_READ(r.read_u16());
            QUORVEL_MESH_READ(r.read_u32());
            QUORVEL_MESH_READ(r.read_u32());
            return {};
        }));
    DecodedSkeletalMesh out;
    SkeletalMesh& mesh = out.skeletal;
    mesh.points = QUORVEL_TRY(read_vec(reader, "skeletal mesh points", read_vec3));
    mesh.bones = QUORVEL_TRY(read_vec(reader, "reference skeleton", read_bone));
    // A parent may not come after its child: bone 0 can only name 0, and bone 3 naming 4 fails
    // with "index 4 is outside 0..4".
    for (std::size_t i = 0; i < mesh.bones.size(); ++i)
        if (mesh.bones[i].parent > i)
            return std::unexpected(
                Error{InvalidIndex{"reference skeleton parent", mesh.bones[i].parent, i + 1}});

    // Each record holds a u16 first weight, a u16 count and a dropped u32.
    const auto ranges = QUORVEL_TRY(read_vec(
        reader, "bone weight indices", [](Reader& r) -> std::expected<BoneWeightRange, Error> {
            BoneWeightRange range;
            range.first = QUORVEL_MESH_READ(r.read_u16());
            range.count = QUORVEL_MESH_READ(r.read_u16());
            QUORVEL_MESH_READ(r.read_u32());
            return range;
        }));
    const auto weights = QUORVEL_TRY(
        read_vec(reader, "bone weights", [](Reader& r) -> std::expected<BoneWeight, Error> {
            BoneWeight w;
            w.point = QUORVEL_MESH_READ(r.read_u16());
            w.weight = QUORVEL_MESH_READ(r.read_u16());
            return w;
        }));
    const auto local_points =
        QUORVEL_TRY(read_vec(reader, "skeletal mesh local points", read_vec3));
    QUORVEL_MESH_READ(reader.read_u32());
    out.default_animation = QUORVEL_MESH_READ(reader.read_object_reference());

    // The all-ones value leaves weapon_bone unset; any other value must name a bone.
    const std::uint32_t weapon_bone = QUORVEL_MESH_READ(reader.read_u32());
    if (weapon_bone != 0xFFFFFFFFu) {
        if (weapon_bone >= mesh.bones.size())
            return std::unexpected(
                Error{InvalidIndex{"weapon bone", weapon_bone, mesh.bones.size()}});
        mesh.weapon_bone = weapon_bone;
    }
    std::array<glm::vec3, 4> adjustment{};  // origin, x axis, y axis, z axis
    for (auto& v : adjustment) v = QUORVEL_TRY(read_vec3(reader));
    for (const auto& v : adjustment)
        if (!is_finite(v.x) || !is_finite(v.y) || !is_finite(v.z))
            return std::unexpected(Error{InvalidFloat{"weapon adjustment", NAN}});

    // There must be one range per bone, and local_points[j] is the offset belonging to weights[j],
    // so those two lists must match in length.
    if (ranges.size() != mesh.bones.size() || weights.size() != local_points.size())
        return std::unexpected(Error{InvalidSkeletalWeights{mesh.bones.size(), ranges.size(),
                                                            weights.size(), local_points.size()}});
    // One list per point actually read, so this is bounded by the data.
    mesh.influences.resize(mesh.points.size());
    // With 3 stored weights, overlapping ranges [0,2) and [1,3) sum to 4, which exceeds 3 and
    // fails. Ranges that do not overlap can never sum past the stored count.
    std::size_t used = 0;
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        const std::size_t first = ranges[b].first;
        // Both terms are u16, so the sum is at most 131070 and cannot overflow.
        const std::size_t end = first + ranges[b].count;
        if (end > weights.size())
            return std::unexpected(Error{InvalidIndex{"bone weight", end, weights.size()}});
        // Bones share out the weights: overlapping ranges could turn a small file into
        // billions of influences, so they may use no more weights than are stored.
        used += ranges[b].count;
        if (used > weights.size())
            return std::unexpected(Error{BoneWeightsReused{used, weights.size()}});
        for (std::size_t j = first; j < end; ++j) {
            const std::size_t point = weights[j].point;
            if (point >= mesh.points.size())
                return std::unexpected(
                    Error{InvalidIndex{"skeletal point", point, mesh.points.size()}});
            const glm::vec3 offset = QUORVEL_TRY(checked(local_points, j, "skeletal local point"));
            // A stored weight of 32768 becomes about 0.5, and 65535 becomes 1.0.
            mesh.influences[point].push_back(
                {b, static_cast<float>(weights[j].weight) / 65535.0f, offset});
        }
    }

    // glm takes columns, so the three axis vectors become the first three columns and the negated
    // origin the translation. An origin of (1,2,3) gives a translation of (-1,-2,-3). The axes are
    // used as stored, without normalizing.
    const glm::vec3& o = adjustment[0];
    mesh.weapon_adjustment =
        glm::mat4{glm::vec4{adjustment[1], 0.0f}, glm::vec4{adjustment[2], 0.0f},
                  glm::vec4{adjustment[3], 0.0f}, glm::vec4{-o.x, -o.y, -o.z, 1.0f}};
    return out;
}

}  // namespace quorvel::mesh

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "mesh/error.h"
#include "mesh/types.h"
#include "package/object.h"

// Geometry shared by the decoders and the samplers: normals, triangle building and re-posing.

namespace quorvel::mesh {

// The 20-byte triangle record of a vertex-animated mesh.
struct ClassicTriangle {
    std::array<std::uint16_t, 3> vertices{};
    std::array<std::array<std::uint8_t, 2>, 3> uv{};  // (u, v) per corner
    std::uint32_t poly_flags = 0;
    std::int32_t texture_index = 0;
};

// One normal per position: the sum of the unit face normals around it, normalized (zero where
// that fails). Triangles naming a position out of range are left out.
[[nodiscard]] std::vector<glm::vec3> vertex_normals(std::span<const glm::vec3> positions,
                                                    std::span<const VertexTriple> triangles);

// The most face normals a decode computes for per-frame normals (frames × triangles): far above
// any real animation, and a bound on the time a damaged count can cost (about a second). The
// memory needs no budget of its own: the normals number as the stored vertices, each of which
// took 4 bytes or more of the file.
inline constexpr std::size_t max_animation_face_normals = std::size_t{1} << 26;

// The vertex normals of every whole frame, frame after frame; empty when either count is 0.
[[nodiscard]] std::vector<glm::vec3> animation_normals(std::span<const glm::vec3> vertices,
                                                       std::span<const VertexTriple> triangles,
                                                       std::size_t frame_vertices,
                                                       std::size_t animation_frames);

// Copies of `triangles` with positions and normals taken from a posed vertex set.
// Errors: InvalidIndex for a count mismatch or a vertex number past either list.
[[nodiscard]] std::expected<std::vector<MeshTriangle>, Error> sample_triangles(
    std::span<const MeshTriangle> triangles, std::span<const VertexTriple> triangle_vertices,
    std::span<const glm::vec3> vertices, std::span<const glm::vec3> normals);

// Render triangles of a vertex-animated mesh from its first frame. Errors: InvalidIndex.
[[nodiscard]] std::expected<DecodedGeometry, Error> classic_triangles(
    std::span<const glm::vec3> first_frame, std::span<const ClassicTriangle> records);

// Reads the level-of-detail record (and with `skeletal` the skinning record) that follows the
// base record, and builds render triangles from it. `frame_size` is the effective frame size.
[[nodiscard]] std::expected<DecodedGeometry, Error> lod_triangles(
    package::ObjectReader& reader, std::span<const glm::vec3> vertices, std::size_t frame_size,
    bool skeletal);

// Reads the skinning record of a skeletal mesh.
[[nodiscard]] std::expected<DecodedSkeletalMesh, Error> decode_skeletal_mesh(
    package::ObjectReader& reader);

// Skeletal data is stored in a space mirrored in y relative to the rest of the engine.
[[nodiscard]] constexpr glm::vec3 mirror_skeletal_position(const glm::vec3& point) {
    return {point.x, -point.y, point.z};
}

// A quaternion from its components in x, y, z, w order (the library's constructor takes w
// first).
[[nodiscard]] inline glm::quat quat_xyzw(float x, float y, float z, float w) {
    glm::quat q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

// `v` scaled to unit length, or zero when its reciprocal length is not a positive finite float.
[[nodiscard]] glm::vec3 normalize_or_zero(const glm::vec3& v);

}  // namespace quorvel::mesh

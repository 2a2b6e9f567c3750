#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "package/package.h"
#include "support/byte_writer.h"
#include "support/package_writer.h"

namespace quorvel::support {

// A vertex in the packed 32-bit form: 11-bit x and y, 10-bit z, two's complement.
[[nodiscard]] std::uint32_t pack_vertex(std::int32_t x, std::int32_t y, std::int32_t z);

// Damage applied to a finished payload, for robustness tests: cut to a length, then XOR
// single bytes (positions past the end are ignored).
struct Damage {
    std::optional<std::size_t> cut = {};
    std::vector<std::pair<std::size_t, std::uint8_t>> flips = {};
};

struct BoundsSpec {
    glm::vec3 minimum{0.0f};
    glm::vec3 maximum{1.0f};
    std::uint8_t valid = 1;
};

struct NotifySpec {
    float time = 0.0f;
    std::string function = "Step";
};

struct SequenceSpec {
    std::string name = "All";
    std::string group = "None";
    std::int32_t start_frame = 0;
    std::int32_t frame_count = 1;
    std::vector<NotifySpec> notifies = {};
    float rate = 1.0f;
    std::optional<std::int32_t> notify_count = {};  // written instead of notifies.size()
};

// The 20-byte triangle record of a vertex-animated mesh.
struct TriangleSpec {
    std::array<std::uint16_t, 3> vertices{};
    std::array<std::uint8_t, 6> uv{};  // (u, v) per corner
    std::uint32_t poly_flags = 0;
    std::int32_t texture_index = 0;
};

struct WedgeSpec {
    std::uint16_t vertex = 0;
    std::uint8_t u = 0, v = 0;
};

struct MaterialSpec {
    std::uint32_t poly_flags = 0;
    std::int32_t texture_index = 0;
};

// The level-of-detail record of LodMesh and SkeletalMesh exports.
struct LodSpec {
    std::vector<std::uint16_t> collapse_points = {};
    std::vector<std::uint16_t> face_levels = {};
    std::vector<std::array<std::uint16_t, 4>> faces = {};  // three wedges, material
    std::vector<std::uint16_t> collapse_wedges = {};
    std::vector<WedgeSpec> wedges = {};
    std::vector<MaterialSpec> materials = {{}};
    std::vector<std::array<std::uint16_t, 4>> special_faces = {};
    std::uint32_t wedge_offset = 0;
    std::vector<std::uint16_t> remap = {};
    std::optional<std::int32_t> face_count = {};  // written instead of faces.size()
};

struct BoneSpec {
    std::string name;
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    glm::vec3 position{0.0f};
    std::uint32_t parent = 0;
};

// The skinning record of a SkeletalMesh export.
struct SkinSpec {
    std::int32_t extended_wedges = 0;
    std::vector<glm::vec3> points = {};
    std::vector<BoneSpec> bones = {};
    std::vector<std::array<std::uint16_t, 2>> weight_ranges = {};  // first weight, count
    std::vector<std::array<std::uint16_t, 2>> weights = {};        // point, weight
    std::vector<glm::vec3> local_points = {};
    std::int32_t default_animation = 0;  // stored reference
    std::uint32_t weapon_bone = 0xFFFFFFFFu;
    std::array<glm::vec3, 4> weapon_adjustment{glm::vec3{0.0f}, glm::vec3{1.0f, 0.0f, 0.0f},
                                               glm::vec3{0.0f, 1.0f, 0.0f},
                                               glm::vec3{0.0f, 0.0f, 1.0f}};  // origin, axes
};

// A mesh export (class Mesh, LodMesh or SkeletalMesh) in file order. The defaults make a valid
// mesh with no vertices; the writer picks the layout of the package's version.
struct MeshRecord {
    std::string class_name = "Mesh";
    std::string name = {};  // the export's name; "Mesh<n>" by its position when empty
    BoundsSpec bounds = {};
    std::vector<std::uint32_t> vertices = {};       // packed
    std::optional<std::int32_t> vertex_count = {};  // written instead of vertices.size()
    std::int32_t vertex_end_shift = 0;              // added to the vertex array's end offset
    bool end_after_vertices = false;                // the export stops right after the vertex data
    std::vector<TriangleSpec> triangles = {};
    std::vector<SequenceSpec> sequences = {};
    std::int32_t connections = 0;
    BoundsSpec second_bounds = {};
    std::int32_t vertex_links = 0;
    std::vector<std::int32_t> textures = {};  // stored references
    std::vector<BoundsSpec> frame_bounds = {};
    std::int32_t frame_spheres = 0;
    std::optional<std::int32_t> frame_vertices = {};    // default: all vertices in one frame
    std::optional<std::int32_t> animation_frames = {};  // default: 1, or 0 without vertices
    glm::vec3 scale{1.0f};
    glm::vec3 origin{0.0f};
    std::array<std::int32_t, 3> rotation_origin{};
    std::vector<std::uint32_t> texture_lod = {};  // version 66+: the list; 65: first or 0
    std::optional<LodSpec> lod = {};              // written for LodMesh and SkeletalMesh
    std::optional<SkinSpec> skin = {};            // written after the LOD record when set
    std::vector<std::uint8_t> trailing = {};
    Damage damage = {};
};

struct AnimationBoneSpec {
    std::string name;
    std::uint32_t flags = 0;
    std::uint32_t parent = 0;
};

struct TrackSpec {
    std::uint32_t flags = 0;
    std::int32_t rotations = 0, positions = 0, times = 0;  // key counts
    float position_scale = 1.0f;
    float time_scale = 1.0f;
};

struct MoveSpec {
    std::array<float, 3> root_speed{};
    float track_time = 1.0f;
    std::uint32_t start_bone = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint32_t> bone_indices = {};
    std::vector<TrackSpec> tracks = {};
};

// A skeletal animation export: bones, moves, sequences and the three shared key pools.
struct AnimationRecord {
    std::string class_name = "Animation";
    std::vector<AnimationBoneSpec> bones = {};
    std::vector<MoveSpec> moves = {};
    std::vector<SequenceSpec> sequences = {};
    std::vector<std::array<std::int16_t, 3>> rotations = {};
    std::vector<std::array<std::int16_t, 3>> positions = {};
    std::vector<std::uint8_t> times = {};
    std::vector<std::uint8_t> trailing = {};
    Damage damage = {};
};

// A package of mesh and animation exports. Mesh payloads hold absolute end offsets, so they
// are laid out again in bytes(), once every export is known.
class MeshPackageWriter {
public:
    explicit MeshPackageWriter(std::uint16_t version = 69) : m_package{version} {}

    // Adds an export and returns its index (from 0).
    std::size_t mesh(MeshRecord record);
    std::size_t animation(const AnimationRecord& record);

    // For anything else the package holds.
    [[nodiscard]] PackageWriter& package() { return m_package; }

    [[nodiscard]] std::vector<std::byte> bytes();
    // Absolute offset of an export's payload in bytes().
    [[nodiscard]] std::size_t payload_offset(std::size_t export_index);
    [[nodiscard]] package::Package open(std::string display_name = "Meshes.u");

private:
    [[nodiscard]] std::vector<std::byte> mesh_payload(const MeshRecord& record, std::size_t base);
    void relayout();

    PackageWriter m_package;
    std::vector<std::pair<std::size_t, MeshRecord>> m_meshes;  // export index, record
};

}  // namespace quorvel::support

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "support/package_writer.h"

namespace quorvel::support {

// Object references below are stored values: 0 none, n > 0 export n-1, n < 0 import -n-1.

struct BoxSpec {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    std::uint8_t valid = 1;
};

struct NodeSpec {
    glm::vec4 plane{0.0f, 0.0f, 1.0f, 0.0f};
    std::uint64_t zone_mask = 0;
    std::uint8_t flags = 0;
    std::int32_t vertex_pool_start = 0;
    std::int32_t surface = 0;
    std::int32_t back = -1;
    std::int32_t front = -1;
    std::int32_t coplanar = -1;
    std::int32_t collision_bound = -1;
    std::int32_t render_bound = -1;
    std::array<std::int32_t, 2> zones{0, 0};
    std::uint8_t vertex_count = 0;
    std::array<std::int32_t, 2> leaves{-1, -1};
};

struct SurfaceSpec {
    std::int32_t texture = 0;
    std::uint32_t poly_flags = 0;
    std::int32_t base_point = 0;
    std::int32_t normal = 0;
    std::int32_t texture_u = 0;
    std::int32_t texture_v = 0;
    std::int32_t lightmap = -1;
    std::int32_t brush_poly = -1;
    std::int16_t pan_u = 0;
    std::int16_t pan_v = 0;
    std::int32_t actor = 0;
};

struct VertexSpec {
    std::int32_t point = 0;
    std::int32_t side = 0;
};

struct ZoneSpec {
    std::int32_t actor = 0;
    std::uint64_t connectivity = 0;
    std::uint64_t visibility = 0;
};

struct LightMapSpec {
    std::int32_t shadow_offset = -1;
    glm::vec3 pan{0.0f};
    std::int32_t width = 1;
    std::int32_t height = 1;
    float u_scale = 1.0f;
    float v_scale = 1.0f;
    std::int32_t light_list_offset = -1;
};

struct LeafSpec {
    std::int32_t first_index = -1;
    std::int32_t light_list_start = -1;
    std::int32_t third_index = -1;
    std::uint64_t mask = 0;
};

// A stored count of a model that a test may set apart from the list it precedes.
enum class ModelCount {
    Vectors, Points, Nodes, Surfaces, VertexPool, Zones, LightMaps, LightBits, CollisionBounds,
    LeafHulls, Leaves, Lights,
};

// Everything a "Model" export stores, in file order.
struct ModelSpec {
    BoxSpec bounds;
    glm::vec3 sphere_center{0.0f};
    float sphere_radius = 0.0f;
    std::vector<glm::vec3> vectors;
    std::vector<glm::vec3> points;
    std::vector<NodeSpec> nodes;
    std::vector<SurfaceSpec> surfaces;
    std::vector<VertexSpec> vertex_pool;
    std::int32_t shared_side_count = 0;
    std::vector<ZoneSpec> zones;
    std::int32_t polys = 0;
    std::vector<LightMapSpec> lightmaps;
    std::vector<std::uint8_t> light_bits;
    std::vector<BoxSpec> collision_bounds;
    std::vector<std::int32_t> leaf_hulls;
    std::vector<LeafSpec> leaves;
    std::vector<std::int32_t> lights;
    std::int32_t first_flag = 0;
    std::int32_t second_flag = 0;
    std::map<ModelCount, std::int32_t> counts;  // stored instead of the list's length
    std::vector<std::byte> trailing;            // written after the last field
};

struct ReachSpecSpec {
    std::int32_t distance = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t collision_radius = 0;
    std::int32_t collision_height = 0;
    std::int32_t reach_flags = 0;
    std::uint8_t pruned = 0;
};

// Everything a "Level" export stores, in file order.
struct LevelSpec {
    std::vector<std::int32_t> actors = {};
    std::optional<std::int32_t> actor_count = {};  // stored instead of actors.size()
    std::int32_t actor_capacity = 0;
    std::string url_protocol = "game";
    std::string url_host = {};
    std::string url_map = "Entry.map";
    std::string url_portal = {};
    std::vector<std::string> url_options = {};
    std::optional<std::int32_t> url_option_count = {};
    std::int32_t url_port = 7777;
    std::int32_t url_valid = 1;
    std::int32_t model = 0;
    std::vector<ReachSpecSpec> reach_specs = {};
    std::optional<std::int32_t> reach_spec_count = {};
    std::vector<std::byte> trailing = {};
};

struct PolygonSpec {
    glm::vec3 base{0.0f};
    glm::vec3 normal{0.0f, 0.0f, 1.0f};
    glm::vec3 texture_u{1.0f, 0.0f, 0.0f};
    glm::vec3 texture_v{0.0f, 1.0f, 0.0f};
    std::vector<glm::vec3> vertices = {};
    std::optional<std::int32_t> vertex_count = {};  // stored instead of vertices.size()
    std::uint32_t poly_flags = 0;
    std::int32_t actor = 0;
    std::int32_t texture = 0;
    std::string item_name = "None";
    std::optional<std::int32_t> item_name_index = {};  // stored instead of item_name's index
    std::int32_t link = -1;
    std::int32_t brush_poly = -1;
    std::int16_t pan_u = 0;
    std::int16_t pan_v = 0;
};

// Everything a "Polys" export stores, in file order.
struct PolysSpec {
    std::vector<PolygonSpec> polygons = {};
    std::optional<std::int32_t> polygon_count = {};  // stored instead of polygons.size()
    std::int32_t capacity = 0;
    std::vector<std::byte> trailing = {};
};

// The serialized payloads (an empty property block, then the data). Names they use are
// interned in `package`, so each payload must go into that package.
[[nodiscard]] std::vector<std::byte> model_payload(PackageWriter& package, const ModelSpec& desc);
[[nodiscard]] std::vector<std::byte> level_payload(PackageWriter& package, const LevelSpec& desc);
[[nodiscard]] std::vector<std::byte> polys_payload(PackageWriter& package, const PolysSpec& desc);

// A map package: exports of imported Engine classes, in call order. Each adder returns the
// export's stored reference (its index + 1).
class MapWriter {
public:
    explicit MapWriter(std::uint16_t version = 69) : m_package{version} {}

    // The package underneath, for property blocks and extra names.
    [[nodiscard]] PackageWriter& package() { return m_package; }
    // The stored reference the next export will get.
    [[nodiscard]] std::int32_t next_reference() const { return m_next; }

    // An export of class `class_name` (of package `class_package`) with the payload as given.
    std::int32_t object(std::string_view class_name, std::string name,
                        std::vector<std::byte> payload, std::uint32_t flags = 0,
                        std::string_view class_package = "Engine");
    std::int32_t model(const ModelSpec& desc, std::string name = "Model0");
    std::int32_t level(const LevelSpec& desc, std::string name = "MyLevel");
    std::int32_t polys(const PolysSpec& desc, std::string name = "Polys0");
    // An actor export whose payload is a property block written against package().
    std::int32_t actor(std::string_view class_name, std::string name,
                       std::vector<std::byte> properties, std::uint32_t flags = 0,
                       std::string_view class_package = "Engine");

    [[nodiscard]] std::vector<std::byte> bytes() const { return m_package.bytes(); }

private:
    PackageWriter m_package;
    std::int32_t m_next = 1;
};

}  // namespace quorvel::support

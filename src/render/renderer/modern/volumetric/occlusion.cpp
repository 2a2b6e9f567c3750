/*
 * Finds which shaft portals' prisms are hidden behind the scene depth, using GPU occlusion queries
 * and without stalling. create uploads every portal's prism and sizes a query set, a resolve
 * buffer and two read-back buffers to shaft_query_count. Each frame, prepare polls both read-back
 * slots and folds finished counts into the per-portal miss counters. It then writes the camera,
 * rewrites the prisms if they changed, and rebuilds the pending list. render draws one query per
 * pending portal, copies the counts into an idle slot and starts an asynchronous map, which a
 * later prepare polls. render reads the pending list that prepare builds.
 */
#include "render/renderer/modern/volumetric/occlusion.h"

#include <algorithm>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "base/try.h"
#include "shaders/shaft_occlusion_vert.h"

namespace quorvel::render {

namespace {

// Eight triangles of three points each. Each resolved query is a 64-bit sample count.
constexpr std::uint32_t vertices_per_portal = 24;
constexpr std::uint64_t count_bytes = sizeof(std::uint64_t);
// The prism corners (window a b c, far ends a' b' c' as 3 4 5) of each of its triangles.
constexpr std::array<std::uint8_t, vertices_per_portal> prism_corners = {
    0, 1, 2, 3, 5, 4, 0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 2, 5, 3, 2, 3, 0};

}  // namespace

std::uint32_t shaft_query_count(std::size_t portals) {
    // 0 portals gives 1 query, so the query set and its buffers never have zero size. 5000 portals
    // gives 1024.
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(portals, 1, std::size_t{max_shaft_queries}));
}

std::vector<glm::vec3> occlusion_vertices(std::span<const PortalTriangle> portals, float length) {
    std::vector<glm::vec3> out;
    out.reserve(portals.size() * vertices_per_portal);
    for (const auto& portal : portals) {
        const auto points = portal_volume_points(portal, length);
        // Portal k's prism occupies vertices 24k to 24k+23, which render's first-vertex offset
        // relies on.
        for (const auto corner : prism_corners) out.push_back(points[corner]);
    }
    return out;
}

void apply_occlusion_counts(std::vector<std::uint8_t>& misses,
                            std::span<const std::uint32_t> portals,
                            std::span<const std::uint64_t> counts) {
    const std::size_t n = std::min(portals.size(), counts.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (portals[k] >= misses.size()) continue;
        auto& missed = misses[portals[k]];
        // The increment is done in int and capped, so 254 becomes 255 and 255 stays 255 instead of
        // wrapping. Any non-zero count resets the portal to 0.
        missed = counts[k] == 0 ? static_cast<std::uint8_t>(std::min(missed + 1, 255)) : 0;
    }
}

struct ShaftOcclusion::Parts {
    std::vector<Readback> readbacks;
    std::vector<PortalTriangle> portals;
    float length;
    gpu::RenderPipeline pipeline;
    gpu::BindGroup bind_group;
    gpu::Buffer camera;
    gpu::Buffer volumes;
    gpu::QuerySet queries;
    gpu::Buffer resolve;
    std::uint32_t query_count;
};

ShaftOcclusion::ShaftOcclusion(Parts parts)
    : m_readbacks{std::move(parts.readbacks)},
      m_misses(parts.portals.size(), 0),
      m_portals{std::move(parts.portals)},
      m_length{parts.length},
      m_pipeline{std::move(parts.pipeline)},
      m_bind_group{std::move(parts.bind_group)},
      m_camera{std::move(parts.camera)},
      m_volumes{std::move(parts.volumes)},
      m_queries{std::move(parts.queries)},
      m_resolve{std::move(parts.resolve)},
      m_query_count{parts.query_count} {}

std::expected<ShaftOcclusion, Error> ShaftOcclusion::create(
    gpu::Device& device, std::span<const PortalTriangle> portals, float length) {
    // The camera starts as identity until the first prepare writes the real view-projection.
    const glm::mat4 identity{1.0f};
    auto camera = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel shaft occlusion camera",
         .contents = std::as_bytes(std::span{&identity, 1}),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    auto layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel shaft occlusion layout",
         .entries = {{0, gpu::ShaderStage::Vertex, gpu::BufferBindingLayout{}}}})));
    auto bind_group = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = "Quorvel shaft occlusion bind group",
         .layout = &layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &camera}}}})));
    const auto shader = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel shaft occlusion shader", .spirv = shaft_occlusion_vert_spv})));
    const auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel shaft occlusion pipeline layout", .bind_group_layouts = {&layout}})));
    // Culling is off so a prism counts whichever of its faces are towards the camera. The depth
    // test passes only samples in front of the scene depth, and with depth writes off the scene
    // depth is left untouched.
    auto pipeline = QUORVEL_TRY(from_gpu(device.create_render_pipeline(
        {.label = "Quorvel shaft occlusion pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &shader,
                    .buffers = {{.array_stride = sizeof(glm::vec3),
                                 .attributes = {{gpu::VertexFormat::Float32x3, 0, 0}}}}},
         .primitive = {.front_face = gpu::FrontFace::Ccw, .cull_mode = gpu::CullMode::None},
         .depth_stencil = gpu::DepthStencilState{
             .depth_write_enabled = false, .depth_compare = gpu::CompareFunction::LessEqual}})));
    const auto vertices = occlusion_vertices(portals, length);
    const glm::vec3 empty{0.0f};
    // With no portals, one zero point is uploaded so the buffer is never empty. The buffer's size
    // stays fixed at the level's portal count.
    auto volumes = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel shaft occlusion volumes",
         .contents = vertices.empty() ? std::as_bytes(std::span{&empty, 1})
                                      : std::as_bytes(std::span{vertices}),
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})));
    const std::uint32_t query_count = shaft_query_count(portals.size());
    auto queries = QUORVEL_TRY(from_gpu(device.create_query_set(
        {.label = "Quorvel shaft occlusion queries", .count = query_count})));
    auto resolve = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel shaft occlusion resolve",
         .size = query_count * count_bytes,
         .usage = gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc})));
    std::vector<Readback> readbacks;
    // Two slots let one batch wait on its map while the next frame's batch is copied into the
    // other.
    for (int slot = 0; slot < 2; ++slot)
        readbacks.push_back({.receiver = nullptr,
                             .portals = {},
                             .buffer = QUORVEL_TRY(from_gpu(device.create_buffer(
                                 {.label = "Quorvel shaft occlusion readback",
                                  .size = query_count * count_bytes,
                                  .usage = gpu::BufferUsage::MapRead |
                                           gpu::BufferUsage::CopyDst})))});
    return ShaftOcclusion{Parts{
        .readbacks = std::move(readbacks),
        .portals = {portals.begin(), portals.end()},
        .length = length,
        .pipeline = std::move(pipeline),
        .bind_group = std::move(bind_group),
        .camera = std::move(camera),
        .volumes = std::move(volumes),
        .queries = std::move(queries),
        .resolve = std::move(resolve),
        .query_count = query_count,
    }};
}

void ShaftOcclusion::poll(Readback& slot) {
    // A slot is busy from render until its map status arrives and this poll consumes it.
    if (!slot.receiver || !slot.receiver->has_value()) return;  // idle, or still on its way
    // After a failed map the counts are discarded, but the slot still goes idle below.
    if (**slot.receiver == gpu::MapStatus::Success) {
        const auto bytes = slot.buffer.mapped_range();
        // The number of counts follows the mapped size; apply_occlusion_counts uses only as many
        // as the slot's portals.
        std::vector<std::uint64_t> counts(bytes.size() / count_bytes);
        std::memcpy(counts.data(), bytes.data(), counts.size() * count_bytes);
        apply_occlusion_counts(m_misses, slot.portals, counts);
        slot.buffer.unmap();
    }
    slot.receiver = nullptr;
}

void ShaftOcclusion::prepare(gpu::Queue& queue, const Camera& camera,
                             std::span<const PortalTriangle> portals,
                             std::span<const PortalCandidate> candidates, float aspect,
                             float length) {
    // Polling first applies results that finished since the last frame and frees slots before
    // render looks for an idle one.
    for (auto& slot : m_readbacks) poll(slot);
    const glm::mat4 view_projection =
        perspective(camera.fov_y, aspect, camera.near, camera.far) * camera.view();
    queue.write_buffer(m_camera, 0, std::as_bytes(std::span{&view_projection, 1}));
    if (!std::ranges::equal(portals, m_portals) || length != m_length) {
        const auto vertices = occlusion_vertices(portals, length);
        // The volumes buffer was sized for the level's portal count, which never changes.
        if (!vertices.empty() && vertices.size() * sizeof(glm::vec3) <= m_volumes.size())
            queue.write_buffer(m_volumes, 0, std::as_bytes(std::span{vertices}));
        m_portals.assign(portals.begin(), portals.end());
        m_length = length;
    }
    m_pending.clear();
    // At most query_count candidates are considered, in order. Those whose index lies outside
    // m_portals are then dropped, so fewer may be queued. For example, 1500 candidates with 1024
    // queries gives only the first 1024 a chance.
    for (const auto& candidate : candidates.first(std::min<std::size_t>(candidates.size(), m_query_count)))
        if (candidate.index < m_portals.size()) m_pending.push_back(candidate.index);
}

bool ShaftOcclusion::render(gpu::CommandEncoder& encoder, const gpu::TextureView& depth) {
    const auto idle = std::ranges::find_if(m_readbacks, [](const Readback& r) { return !r.receiver; });
    // When both slots are busy, this frame's pending batch is simply not measured; the next
    // prepare replaces it.
    if (idle == m_readbacks.end() || m_pending.empty()) return false;
    const auto n = static_cast<std::uint32_t>(m_pending.size());
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel shaft occlusion pass",
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &depth,
                                                       .depth_load_op = gpu::LoadOp::Load},
             .occlusion_query_set = &m_queries});
        pass.set_pipeline(m_pipeline);
        pass.set_bind_group(0, m_bind_group);
        pass.set_vertex_buffer(0, m_volumes);
        for (std::uint32_t k = 0; k < n; ++k) {
            pass.begin_occlusion_query(k);
            // Query k measures m_pending[k]; the first vertex 24 × index selects that portal's
            // prism.
            pass.draw(vertices_per_portal, 1, vertices_per_portal * m_pending[k]);
            pass.end_occlusion_query();
        }
        // The pass is ended inside the block, so it is closed before the encoder records the
        // resolve and the copy.
        pass.end();
    }
    // Only the n queries used this frame are resolved and copied.
    encoder.resolve_query_set(m_queries, 0, n, m_resolve, 0);
    encoder.copy_buffer_to_buffer(m_resolve, 0, idle->buffer, 0, n * count_bytes);
    auto channel = std::make_shared<std::optional<gpu::MapStatus>>();
    // The callback holds its own handle, so a slot given up meanwhile costs nothing.
    idle->buffer.map_async(gpu::MapMode::Read, 0, n * count_bytes,
                           [channel](gpu::MapStatus status) { *channel = status; });
    // The slot keeps its own copy of the indices, so poll can match each count to its portal after
    // m_pending has been rebuilt.
    idle->portals = m_pending;
    // Setting the receiver marks the slot busy until poll clears it.
    idle->receiver = std::move(channel);
    return true;
}

}  // namespace quorvel::render

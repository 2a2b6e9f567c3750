#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/modern/volumetric/shafts.h"

namespace quorvel::render {

// The most portals one batch of occlusion queries measures.
inline constexpr std::uint32_t max_shaft_queries = 1024;

// The queries of a level with `portals` portals: one per portal within the cap, at least one.
[[nodiscard]] std::uint32_t shaft_query_count(std::size_t portals);

// Each portal's shaft prism as eight triangles (window cap, far cap, three sides): 24 points
// per portal, in portal order.
[[nodiscard]] std::vector<glm::vec3> occlusion_vertices(std::span<const PortalTriangle> portals,
                                                        float length);

// Takes one batch of sample counts: a portal whose prism showed no sample misses once more
// (up to 255), any other is seen again. Counts beyond the portals measured are ignored, and
// so are portals outside `misses`.
void apply_occlusion_counts(std::vector<std::uint8_t>& misses,
                            std::span<const std::uint32_t> portals,
                            std::span<const std::uint64_t> counts);

// Finds the shaft portals hidden behind the scene: each frame the candidates' prisms are drawn
// against the scene depth inside occlusion queries, and the sample counts come back through
// one of two read-back slots without anyone waiting. `misses` counts, per portal, the finished
// batches in a row that found its prism hidden, so results lag the view by a frame or more.
class ShaftOcclusion {
public:
    // `portals` is the level's portal list, fixed in length for the object's life. Errors: Gpu.
    [[nodiscard]] static std::expected<ShaftOcclusion, Error> create(
        gpu::Device& device, std::span<const PortalTriangle> portals, float length);

    // Takes any finished read-back, writes the camera and, when the portals or the length
    // changed, the prisms, and queues the first candidates (in the given order) for `render`.
    void prepare(gpu::Queue& queue, const Camera& camera, std::span<const PortalTriangle> portals,
                 std::span<const PortalCandidate> candidates, float aspect, float length);
    // Records the query pass against `depth` (the scene depth, loaded and kept), resolves and
    // copies the counts into a free slot and asks for it to be mapped. False, recording
    // nothing, when nothing is queued or both slots still wait for their results.
    bool render(gpu::CommandEncoder& encoder, const gpu::TextureView& depth);

    [[nodiscard]] std::span<const std::uint8_t> misses() const { return m_misses; }
    [[nodiscard]] std::uint32_t query_count() const { return m_query_count; }
    [[nodiscard]] std::span<const std::uint32_t> pending() const { return m_pending; }

private:
    // What the map callback hands back; shared so that a slot given up leaves the callback
    // something to write into.
    using Channel = std::shared_ptr<std::optional<gpu::MapStatus>>;
    struct Readback {
        Channel receiver;  // none while the slot is idle
        std::vector<std::uint32_t> portals;
        gpu::Buffer buffer;
    };
    struct Parts;
    explicit ShaftOcclusion(Parts parts);
    void poll(Readback& slot);

    std::vector<Readback> m_readbacks;
    std::vector<std::uint32_t> m_pending;
    std::vector<std::uint8_t> m_misses;
    std::vector<PortalTriangle> m_portals;
    float m_length;
    gpu::RenderPipeline m_pipeline;
    gpu::BindGroup m_bind_group;
    gpu::Buffer m_camera;
    gpu::Buffer m_volumes;
    gpu::QuerySet m_queries;
    gpu::Buffer m_resolve;
    std::uint32_t m_query_count;
};

}  // namespace quorvel::render

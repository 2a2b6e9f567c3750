#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/modern/volumetric/light_volumes.h"
#include "render/renderer/modern/volumetric/shadow.h"
#include "scene/render.h"

namespace quorvel::render {

// One light that can own a shadow cube. `radius` is also the cube's far plane. Only
// `fixture_light` sources (a corona or a source texture shows them) merge with neighbours.
struct PointSource {
    std::uint64_t owner = 0;
    glm::vec3 position{0.0f};  // render axes
    glm::vec3 color{0.0f};     // linear RGB
    float radius = 0.0f;
    bool fixture_light = false;
    bool texture_tinted = false;

    friend bool operator==(const PointSource&, const PointSource&) = default;
};

// A group of nearby visible lights that spends at most three cubes: every member's owner in
// owner order (never empty) and one to three representatives.
struct PointFixture {
    std::vector<std::uint64_t> owners;
    std::vector<PointSource> sources;
};

// One representative that passed this frame's view test.
struct SourceCandidate {
    bool line_clear = false;
    float apparent_size = 0.0f;  // (radius / max(depth, radius, near))^2
    float distance_squared = 0.0f;
    PointSource source;
};

// Cubes of 128 x 128 texels per face; at most this many lights are shadowed per frame.
inline constexpr std::uint32_t point_shadow_slots = 20;
inline constexpr std::uint32_t point_shadow_size = 128;

// The lights that may own shadow cubes: the first qualifying light of each owner actor, when
// it is switched on.
[[nodiscard]] std::vector<PointSource> point_sources(const scene::RenderScene& scene,
                                                     const TextureColors& colors);
// Groups sources: visible lights within 64 units of a member join its group (flood fill over
// owner order); other lights stand alone. Fixtures come in the order of their first member.
[[nodiscard]] std::vector<PointFixture> cluster_sources(std::vector<PointSource> sources);
// The fixture of one group (members in owner order): up to three spread representatives,
// whose energy is shared out in large or all-tinted groups.
[[nodiscard]] PointFixture fixture(const std::vector<PointSource>& group);
// point_sources, then cluster_sources.
[[nodiscard]] std::vector<PointFixture> point_fixtures(const scene::RenderScene& scene,
                                                       const TextureColors& colors);

// The sources that get a cube this frame, in slot order, and the owners of every fixture that
// got one: each fixture in ranked order gets its best source before any gets a second.
struct SourceSelection {
    std::vector<std::uint64_t> owners;
    std::vector<PointSource> sources;
};
[[nodiscard]] SourceSelection select_sources(const std::vector<PointFixture>& fixtures,
                                             const Camera& camera, float aspect,
                                             const scene::CoronaVisibility& visibility);

// The view-projection of face `face` (0..5: +x, -x, +y, -y, +z, -z) of a cube at `position`
// with far plane `radius`. Its image comes out as cube sampling reads it: the projection's y
// is flipped, because clip space is y-up with row 0 at the top here.
[[nodiscard]] glm::mat4 cube_face_view_projection(const glm::vec3& position, float radius,
                                                  std::uint32_t face);

// What prepare hands the volumetric renderer: the owners that are shadowed this frame and one
// shadowed light volume per selected source, in slot order.
struct PointShadowFrame {
    std::vector<std::uint64_t> owners;
    std::vector<VolumetricInstance> instances;
};

// Shadows for the light volumes: a 20-cube depth array, slots handed each frame to the best
// ranked sources and re-rendered only when their source moves, its radius changes or a change
// of the shadow casters touches its sphere's box.
class PointShadowRenderer {
public:
    // Errors: Gpu.
    [[nodiscard]] static std::expected<PointShadowRenderer, Error> create(
        gpu::Device& device, std::vector<PointFixture> fixtures,
        scene::CoronaVisibility visibility);

    // A replacement fixture list when given; the bounds are kept for the next prepare.
    void update(std::optional<std::vector<PointFixture>> fixtures,
                std::vector<ShadowChangeBounds> change_bounds);
    // Ranks the sources, assigns the slots, marks what must be re-rendered and writes the face
    // matrices of repositioned slots.
    PointShadowFrame prepare(gpu::Queue& queue, const Camera& camera, float aspect);
    // Renders the faces of every dirty slot from `vertices` (`vertex_count` ShadowVertex
    // records); returns the face passes recorded.
    std::uint32_t render(gpu::CommandEncoder& encoder, const gpu::Buffer& vertices,
                         std::uint32_t vertex_count);

    [[nodiscard]] const gpu::TextureView& cube_array_view() const { return m_cube_array; }
    [[nodiscard]] const gpu::Sampler& sampler() const { return m_sampler; }
    [[nodiscard]] const std::vector<PointSource>& selected() const { return m_selected; }
    [[nodiscard]] const std::vector<PointFixture>& fixtures() const { return m_fixtures; }

private:
    struct Face {
        gpu::Buffer settings;
        gpu::BindGroup bind_group;
        gpu::TextureView view;
    };
    struct CubeState {
        glm::vec3 position;
        float radius;
    };
    PointShadowRenderer(gpu::Texture texture, gpu::TextureView cube_array, gpu::Sampler sampler,
                        std::vector<Face> faces, gpu::RenderPipeline pipeline,
                        std::vector<PointFixture> fixtures, scene::CoronaVisibility visibility);
    void write_faces(gpu::Queue& queue, std::uint32_t slot, const PointSource& source);

    gpu::Texture m_texture;
    gpu::TextureView m_cube_array;
    gpu::Sampler m_sampler;
    std::vector<Face> m_faces;
    gpu::RenderPipeline m_pipeline;
    std::vector<PointFixture> m_fixtures;
    scene::CoronaVisibility m_visibility;
    std::vector<PointSource> m_selected;
    std::vector<ShadowChangeBounds> m_change_bounds;
    std::array<std::optional<CubeState>, point_shadow_slots> m_cubes{};
    std::array<bool, point_shadow_slots> m_dirty{};
};

}  // namespace quorvel::render

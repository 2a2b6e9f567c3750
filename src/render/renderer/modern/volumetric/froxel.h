#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/modern/volumetric/shadow.h"
#include "render/renderer/modern/volumetric/tuning.h"

namespace quorvel::render {

// The fog volume's uniform, shared by the march and the composite.
struct FroxelSettings {
    glm::mat4 inverse_view_projection{0.0f};
    glm::mat4 light_view_projections[4]{};
    glm::vec4 camera_position_time{0.0f};
    std::uint32_t volume_size_portals[4]{};  // columns, rows, slices, visible portals
    glm::vec4 distance_density{0.0f};  // near (at least 0.1), fog distance, density, intensity
    glm::vec4 haze{0.0f};
    glm::vec4 shaft{0.0f};  // anisotropy in 0 .. 0.99, saturation
};
static_assert(sizeof(FroxelSettings) == 400);

// Depth slices of the fog volume.
inline constexpr std::uint32_t froxel_slices = 64;

// The fog grid of an internal size: one column per 8 x 8 pixel tile (a side of 0 counts as 1),
// 64 slices.
[[nodiscard]] gpu::Extent3d froxel_grid(gpu::Extent3d size);
// The march's workgroups for a grid: 8 x 8 columns each.
[[nodiscard]] gpu::Extent3d froxel_dispatch(gpu::Extent3d grid);
// How far the fog reaches for a camera's far distance: 250 .. 1500.
[[nodiscard]] float fog_distance(float camera_far);
// The uniform of one frame.
[[nodiscard]] FroxelSettings froxel_settings(const Camera& camera, const VolumetricTuning& tuning,
                                             const DirectionalShadow& shadow, gpu::Extent3d grid,
                                             float aspect, float time);

// Sunlight scattered in the air of the shafts: a compute pass marches a view-aligned grid
// (one column per 8 x 8 tile, 64 exponential slices up to the fog distance) through every
// visible portal's shaft, and a full-screen composite lays the light over the HDR scene by
// each pixel's depth. Nothing is recorded in a frame without visible portals.
class FroxelVolume {
public:
    // Reads the shadow's portal buffer, shadow layers and apertures. Errors: Gpu.
    [[nodiscard]] static std::expected<FroxelVolume, Error> create(
        gpu::Device& device, gpu::Extent3d size, const gpu::TextureView& depth,
        const DirectionalShadow& shadow);
    FroxelVolume(FroxelVolume&&) noexcept;
    FroxelVolume& operator=(FroxelVolume&&) noexcept;
    ~FroxelVolume();

    void prepare(gpu::Queue& queue, const Camera& camera, const VolumetricTuning& tuning,
                 const DirectionalShadow& shadow, float aspect, float time);
    // The march; false, recording nothing, without visible portals.
    bool compute(gpu::CommandEncoder& encoder);
    // Draws the composite inside the caller's additive pass over the HDR scene.
    void draw_composite(gpu::RenderPass& pass) const;
    // A new volume for the new size and new bind groups over `depth`. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size,
                                                    const gpu::TextureView& depth,
                                                    const DirectionalShadow& shadow);

    [[nodiscard]] gpu::Extent3d grid() const;
    [[nodiscard]] std::uint32_t portal_count() const;

private:
    struct State;
    explicit FroxelVolume(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace quorvel::render

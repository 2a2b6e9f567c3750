#pragma once

#include <cstdint>
#include <expected>
#include <stdexcept>
#include <vector>

#include <glm/vec4.hpp>

#include "gpu_fixture.h"
#include "render/error.h"
#include "render/renderer/target.h"
#include "render_fixture.h"

namespace quorvel::render::testing {

inline void ok(std::expected<void, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
}

// One linear colour with alpha.
struct Hdr {
    float r, g, b, a = 1.0f;
};

// Offscreen tests of the modern look's passes: uploads test images and copies them into the
// passes' own targets (which take no copies), through small full-screen pipelines.
class ModernTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sampled images, rows from the top.
    gpu::Texture upload_hdr(std::uint32_t width, std::uint32_t height,
                            const std::vector<Hdr>& texels);
    gpu::Texture upload_rgba(std::uint32_t width, std::uint32_t height,
                             const std::vector<gpu::testing::Rgba>& texels);
    gpu::Texture upload_floats(std::uint32_t width, std::uint32_t height,
                               const std::vector<float>& values);

    // Copies `source` texel for texel into `target` (a render target of `format`).
    void blit(const gpu::Texture& source, const gpu::TextureView& target,
              gpu::TextureFormat format);
    // Writes the values of an r32float `source` into `depth`.
    void fill_depth(const gpu::Texture& source, const DepthTarget& depth);
    // A readable rgba16float target's texels.
    std::vector<Hdr> read_hdr(const gpu::Texture& texture);

    // Compares up to 32 probes with a depth map array through its comparison sampler: 1 where
    // a probe is lit, 0 where it is shadowed. A cube probe is (direction, reference depth)
    // against cube 0 of a cube-array view; a layer probe (u, v, layer, reference depth)
    // against a 2-D array view.
    enum class Probe { Cube, Layer };
    std::vector<float> probe_shadow(Probe kind, const gpu::TextureView& maps,
                                    const gpu::Sampler& sampler,
                                    const std::vector<glm::vec4>& probes);

private:
    std::optional<gpu::ShaderModule> m_vertex;
    std::optional<gpu::ShaderModule> m_blit;
    std::optional<gpu::ShaderModule> m_depth;
    std::optional<gpu::BindGroupLayout> m_layout;
    std::optional<gpu::PipelineLayout> m_pipeline_layout;
};

// The 0..1 depth-buffer value of a view distance `d` for near `n` and far `f`.
float depth_of(float d, float n, float f);

// A float rounded to half precision, as an rgba16float image stores it.
float half_precision(float value);

}  // namespace quorvel::render::testing

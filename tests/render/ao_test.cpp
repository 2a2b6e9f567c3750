#include "render/renderer/modern/ao.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "modern_fixture.h"

namespace quorvel::render {
namespace {

using testing::depth_of;
using testing::Hdr;
using testing::ok;

constexpr std::uint32_t size = 48;
constexpr float near = 1.0f, far = 1000.0f;
// 60 degrees: XeGTAO spreads its slices evenly on the screen, not around the view direction,
// so a wall seen very obliquely (the corners of a wide view) reads a few percent occluded.
constexpr float fov_y = 1.0471976f;
const float tan_half = std::tan(fov_y / 2.0f);

Camera camera() {
    Camera c;
    c.fov_y = fov_y;
    c.near = near;
    c.far = far;
    return c;
}

// The view distance under each pixel, from its normalised screen position (u, v), v down.
using Scene = std::function<float(float u, float v)>;

float wall(float, float) { return 100.0f; }

// The wall, met by a floor 30 units below the eye: the crease lies at v = 0.76 (row 36).
float corner(float, float v) {
    const float down = (2.0f * v - 1.0f) * tan_half;
    return down > 0.0f ? std::min(100.0f, 30.0f / down) : 100.0f;
}

// A backdrop 150 away above the middle, the wall below.
float sky_over_wall(float, float v) { return v < 0.5f ? 150.0f : 100.0f; }

class AmbientOcclusionTest : public testing::ModernTest {
protected:
    struct Result {
        std::vector<float> visibility;  // of a white image, row by row
        std::vector<float> alpha;
        std::uint32_t passes;
    };

    // Runs `method` over the depth of `scene` and a white HDR image whose alpha is 0 where
    // `sky` says so, as the backdrop draws it.
    Result run(AmbientOcclusion method, const Scene& scene,
               const std::function<bool(std::uint32_t row)>& sky = nullptr,
               std::uint32_t width = size, std::uint32_t height = size) {
        std::vector<float> depths;
        std::vector<Hdr> image;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
                depths.push_back(depth_of(scene(u, v), near, far));
                image.push_back({1, 1, 1, sky && sky(y) ? 0.0f : 1.0f});
            }
        auto depth = ok(DepthTarget::create(device(), {width, height, 1}, true));
        fill_depth(upload_floats(width, height, depths), depth);
        auto hdr = target(width, height, gpu::TextureFormat::Rgba16Float);
        const auto hdr_view = hdr.create_view();
        blit(upload_hdr(width, height, image), hdr_view, gpu::TextureFormat::Rgba16Float);

        auto ao = ok(AoRenderer::create(device(), {width, height, 1}, depth.view(), hdr_view));
        auto encoder = device().create_command_encoder({.label = "test AO"});
        const auto passes = ao.render(queue(), encoder, camera(), method, hdr_view);
        submit(encoder);
        Result out{{}, {}, passes};
        for (const auto& t : read_hdr(hdr)) {
            out.visibility.push_back(t.r);
            out.alpha.push_back(t.a);
        }
        return out;
    }
};

constexpr AmbientOcclusion methods[] = {AmbientOcclusion::Ssao, AmbientOcclusion::XeGtao};

TEST_F(AmbientOcclusionTest, FlatWallStaysLit) {
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        const auto result = run(method, wall);
        EXPECT_GE(*std::min_element(result.visibility.begin(), result.visibility.end()), 0.95f);
        EXPECT_EQ(*std::min_element(result.alpha.begin(), result.alpha.end()), 1.0f);
    }
}

TEST_F(AmbientOcclusionTest, CornerDarkensNearItsCrease) {
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        const auto result = run(method, corner);
        const auto row_mean = [&](std::uint32_t row) {
            float sum = 0;
            for (std::uint32_t x = 4; x < size - 4; ++x) sum += result.visibility[row * size + x];
            return sum / float(size - 8);
        };
        EXPECT_LT(row_mean(35), 0.9f);  // the wall just above the crease
        EXPECT_LT(row_mean(38), 0.9f);  // the floor just below it
        EXPECT_GE(row_mean(4), 0.96f);  // the wall far above
        EXPECT_LT(row_mean(35), row_mean(28));
    }
}

TEST_F(AmbientOcclusionTest, SkyPixelsAreNotDarkenedByGeometryInFront) {
    const auto sky_rows = [](std::uint32_t row) { return row < size / 2; };
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        // Without the sky marked, the backdrop rows next to the wall darken...
        const auto unmarked = run(method, sky_over_wall);
        float darkest = 1.0f;
        for (std::uint32_t i = (size / 2 - 3) * size; i < size / 2 * size; ++i)
            darkest = std::min(darkest, unmarked.visibility[i]);
        EXPECT_LT(darkest, 0.95f);
        // ...with it, every sky pixel keeps its colour and alpha exactly.
        const auto marked = run(method, sky_over_wall, sky_rows);
        for (std::uint32_t i = 0; i < size / 2 * size; ++i) {
            ASSERT_EQ(marked.visibility[i], 1.0f) << "pixel " << i;
            ASSERT_EQ(marked.alpha[i], 0.0f) << "pixel " << i;
        }
    }
}

TEST_F(AmbientOcclusionTest, FarPlaneIsBackground) {
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        // Cleared depth (the far plane) above, a near wall below.
        const auto result = run(method, [](float, float v) { return v < 0.5f ? far : 20.0f; });
        for (std::uint32_t i = 0; i < size / 2 * size; ++i)
            ASSERT_EQ(result.visibility[i], 1.0f) << "pixel " << i;
    }
}

TEST_F(AmbientOcclusionTest, PassCountsPerMethodAndSize) {
    struct Case {
        AmbientOcclusion method;
        std::uint32_t width, height, passes;
    };
    const Case cases[] = {
        {AmbientOcclusion::Off, size, size, 0},
        {AmbientOcclusion::Ssao, size, size, 5},
        {AmbientOcclusion::XeGtao, size, size, 9},  // 5 pyramid levels
        {AmbientOcclusion::XeGtao, 1, 1, 5},        // one level, no downsampling
        {AmbientOcclusion::XeGtao, 6, 3, 7},        // three levels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << name(c.method) << " " << c.width << "x" << c.height);
        EXPECT_EQ(run(c.method, wall, nullptr, c.width, c.height).passes, c.passes);
    }
    EXPECT_EQ(depth_pyramid_levels({1920, 1080, 1}), 5u);
    EXPECT_EQ(depth_pyramid_levels({0, 0, 1}), 1u);
    EXPECT_EQ(depth_pyramid_levels({8, 8, 1}), 4u);
}

TEST(AoSettingsRecord, FollowsTheCameraAndMethod) {
    Camera c = camera();
    const auto ssao = ao_settings({64, 32, 1}, c, AmbientOcclusion::Ssao);
    EXPECT_EQ(ssao.viewport_size[0], 64u);
    EXPECT_FLOAT_EQ(ssao.inverse_viewport[1], 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(ssao.tan_half_fov[0], 2.0f * tan_half);
    EXPECT_FLOAT_EQ(ssao.tan_half_fov[1], tan_half);
    EXPECT_EQ(ssao.effect_radius, 96.0f);
    EXPECT_EQ(ssao.visibility_scale, 1.0f);
    const auto gtao = ao_settings({64, 32, 1}, c, AmbientOcclusion::XeGtao);
    EXPECT_EQ(gtao.effect_radius, 66.0f);
    EXPECT_EQ(gtao.visibility_scale, 1.5f);
    EXPECT_EQ(gtao.depth_mip_count, 5u);
}

}  // namespace
}  // namespace quorvel::render

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "gpu_fixture.h"
#include "render/camera.h"
#include "render/renderer/renderer.h"
#include "sample_folder.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::sample_game {
namespace {

using gpu::testing::Rgba;
using testing::SampleFolder;
using testing::SampleSettings;
namespace game = support::sample_game;

constexpr std::uint32_t width = 640, height = 480;

// Golden pictures are kept at a quarter of the size (each texel the mean of 4 x 4 rendered
// pixels), which keeps the files small and the comparison blind to single-pixel edges.
constexpr std::uint32_t golden_scale = 4;
constexpr std::uint32_t golden_width = width / golden_scale, golden_height = height / golden_scale;
// The tolerance against the golden picture: the mean difference per channel, and the share of
// texels whose largest channel difference exceeds `texel_tolerance`.
constexpr double mean_tolerance = 2.5;
constexpr int texel_tolerance = 24;
constexpr double outlier_share = 0.01;

const std::filesystem::path golden_dir = QUORVEL_SAMPLE_GAME_GOLDEN_DIR;

struct Rgb {
    double r = 0, g = 0, b = 0;
    [[nodiscard]] double luminance() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

// The player's camera at the start, as the shell sets it: from the eyes along +X, the 90
// degree field of view of a 4:3 frame.
render::Camera start_camera() {
    const glm::vec3 eye = game::player_start + glm::vec3{0, 0, game::eye_height};
    render::Camera camera;
    camera.position = scene::to_render_axes(eye);
    camera.fov_y = 2.0f * std::atan(std::tan(std::numbers::pi_v<float> / 4.0f) / (4.0f / 3.0f));
    camera.near = 1.0f;
    camera.far = 10000.0f;
    return camera;
}

// The pixel a world point is drawn at by the start camera.
glm::ivec2 pixel_of(const glm::vec3& world) {
    const render::Camera camera = start_camera();
    const float f = 1.0f / std::tan(camera.fov_y / 2.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const glm::vec4 view = camera.view() * glm::vec4{scene::to_render_axes(world), 1.0f};
    const float x = f / aspect * view.x / -view.z, y = f * view.y / -view.z;
    return {static_cast<int>((x * 0.5f + 0.5f) * width),
            static_cast<int>((0.5f - y * 0.5f) * height)};
}

// The mean colour of the (2r + 1)^2 pixels around the pixel of a world point.
Rgb around(const std::vector<Rgba>& image, const glm::vec3& world, int r = 4) {
    const glm::ivec2 p = pixel_of(world);
    Rgb sum;
    int n = 0;
    for (int y = p.y - r; y <= p.y + r; ++y)
        for (int x = p.x - r; x <= p.x + r; ++x) {
            if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height))
                continue;
            const Rgba& c =
                image[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
            ++n;
        }
    return {sum.r / n, sum.g / n, sum.b / n};
}

std::vector<std::uint8_t> reduced_rgb(const std::vector<Rgba>& image) {
    constexpr int texels = golden_scale * golden_scale;
    std::vector<std::uint8_t> out;
    out.reserve(golden_width * golden_height * 3);
    for (std::uint32_t y = 0; y < golden_height; ++y)
        for (std::uint32_t x = 0; x < golden_width; ++x)
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (std::uint32_t dy = 0; dy < golden_scale; ++dy)
                    for (std::uint32_t dx = 0; dx < golden_scale; ++dx) {
                        const Rgba& c =
                            image[(y * golden_scale + dy) * width + x * golden_scale + dx];
                        sum += channel == 0 ? c.r : channel == 1 ? c.g : c.b;
                    }
                out.push_back(static_cast<std::uint8_t>((sum + texels / 2) / texels));
            }
    return out;
}

void write_png(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, int channels,
               const std::uint8_t* data) {
    std::filesystem::create_directories(path.parent_path());
    stbi_write_png(path.string().c_str(), static_cast<int>(w), static_cast<int>(h), channels, data,
                   static_cast<int>(w) * channels);
}

// The start map loaded once for the pictures of this program.
const scene::LoadedScene& start_scene() {
    static const std::optional<scene::LoadedScene> loaded = [] {
        SampleSettings settings;
        auto result = scene::LoadedScene::load(SampleFolder::get().hall_map());
        if (!result) throw std::runtime_error{result.error().message()};
        return std::optional{std::move(*result)};
    }();
    return *loaded;
}

class SampleGamePicture : public gpu::testing::GpuTest {
protected:
    // The start view: a first frame, then one a quarter second later, by when the coronas
    // have faded in.
    std::vector<Rgba> start_view(const render::RendererSettings& settings, float brightness,
                                 float contrast) {
        const scene::LoadedScene& scene = start_scene();
        auto renderer = render::Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm,
                                                 scene.render_scene, {width, height, 1}, settings);
        if (!renderer) throw std::runtime_error{renderer.error().message()};
        auto output = target(width, height);
        const auto view = output.create_view();
        // The far distance follows the level's size, as the shell sets it.
        render::Camera camera = start_camera();
        const float half_diagonal =
            0.5f * glm::length(renderer->bounds_max - renderer->bounds_min);
        camera.far = std::max(10.0f * std::max(half_diagonal, 100.0f), 10000.0f);
        for (const float clock : {0.0f, 16.0f}) {
            renderer->clock = clock;
            auto encoder = device().create_command_encoder({.label = "Quorvel sample frame"});
            (void)renderer->render(queue(), encoder, view, camera, brightness, contrast,
                                   game::player_start, {width, height, 1}, {0, 0, 0, 1});
            submit(encoder);
        }
        return read_rgba(output);
    }

    // Compares with the golden picture `name`, or writes it when QUORVEL_UPDATE_GOLDEN is set.
    // With QUORVEL_PICTURE_DIR set, the frame is also written there for a look.
    void compare_with_golden(const std::vector<Rgba>& image, const std::string& name) {
        if (const char* dir = std::getenv("QUORVEL_PICTURE_DIR"))
            write_png(std::filesystem::path{dir} / (name + ".png"), width, height, 4,
                      reinterpret_cast<const std::uint8_t*>(image.data()));
        const std::vector<std::uint8_t> reduced = reduced_rgb(image);
        const auto golden_path = golden_dir / (name + ".png");
        if (std::getenv("QUORVEL_UPDATE_GOLDEN")) {
            write_png(golden_path, golden_width, golden_height, 3, reduced.data());
            GTEST_SKIP() << "wrote " << golden_path;
        }
        std::ifstream in{golden_path, std::ios::binary};
        const std::vector<char> bytes{std::istreambuf_iterator<char>{in}, {}};
        ASSERT_FALSE(bytes.empty()) << "no golden picture " << golden_path;
        int w = 0, h = 0, channels = 0;
        stbi_uc* golden =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                  static_cast<int>(bytes.size()), &w, &h, &channels, 3);
        ASSERT_NE(golden, nullptr) << "golden picture does not decode";
        ASSERT_EQ(w, static_cast<int>(golden_width));
        ASSERT_EQ(h, static_cast<int>(golden_height));
        double total = 0;
        std::size_t outliers = 0;
        for (std::size_t i = 0; i < reduced.size(); i += 3) {
            int worst = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const int d = std::abs(int{reduced[i + c]} - int{golden[i + c]});
                total += d;
                worst = std::max(worst, d);
            }
            if (worst > texel_tolerance) ++outliers;
        }
        stbi_image_free(golden);
        const double texels = static_cast<double>(reduced.size() / 3);
        EXPECT_LE(total / static_cast<double>(reduced.size()), mean_tolerance) << name;
        EXPECT_LE(static_cast<double>(outliers) / texels, outlier_share) << name;
    }

    // What must be in the start view in every look: a picture that is neither black nor flat,
    // the wooden door below the sky, and the lamps' light pooling on the far wall.
    static void expect_start_view(const std::vector<Rgba>& image) {
        double sum = 0, squares = 0;
        for (const Rgba& c : image) {
            const double l = Rgb{double(c.r), double(c.g), double(c.b)}.luminance();
            sum += l;
            squares += l * l;
        }
        const double n = static_cast<double>(image.size());
        const double mean = sum / n, deviation = std::sqrt(squares / n - mean * mean);
        EXPECT_GT(mean, 20.0) << "the picture is black";
        EXPECT_GT(deviation, 15.0) << "the picture is flat";

        const Rgb door = around(image, {game::hall_far_wall, 0, 90});
        EXPECT_GT(door.r, door.b + 10) << "the door's wood is missing";
        EXPECT_GT(door.luminance(), 15.0) << "the door is unlit";
        // The window above the door, clouds and all, is bluer than anything else in the hall.
        Rgb sky;
        for (const float y : {-180.0f, -90.0f, 0.0f, 90.0f, 180.0f}) {
            const Rgb part = around(image, {game::hall_far_wall + 16, y, 272}, 6);
            sky.r += part.r / 5;
            sky.g += part.g / 5;
            sky.b += part.b / 5;
        }
        EXPECT_GT(sky.b, sky.r + 20) << "the sky is missing";
        EXPECT_GT(sky.luminance(), 60.0) << "the sky is missing";
        const Rgb lit = around(image, {game::hall_far_wall, 176, 160});
        const Rgb corner = around(image, {game::hall_far_wall, 360, 330});
        EXPECT_GT(lit.luminance(), corner.luminance() * 1.5) << "the lamps' light is missing";
    }
};

TEST_F(SampleGamePicture, StartViewInTheClassicLook) {
    const render::RendererSettings classic{.mode = render::RendererMode::Classic,
                                           .detail_textures = true,
                                           .crt = false,
                                           .bloom = false,
                                           .volumetric = false,
                                           .tone_mapper = render::ToneMapper::Reinhard,
                                           .ambient_occlusion = render::AmbientOcclusion::Off,
                                           .antialiasing = render::Antialiasing::Off};
    const auto image = start_view(classic, 0.5f, 1.0f);
    expect_start_view(image);
    compare_with_golden(image, "start_classic");
}

TEST_F(SampleGamePicture, StartViewInTheModernLook) {
    const render::RendererSettings modern{.mode = render::RendererMode::Modern,
                                          .detail_textures = true,
                                          .crt = false,
                                          .bloom = true,
                                          .volumetric = false,
                                          .tone_mapper = render::ToneMapper::AgX,
                                          .ambient_occlusion = render::AmbientOcclusion::Ssao,
                                          .antialiasing = render::Antialiasing::Fxaa};
    const auto image = start_view(modern, 0.6f, 0.9f);
    expect_start_view(image);
    compare_with_golden(image, "start_modern");
}

}  // namespace
}  // namespace quorvel::sample_game

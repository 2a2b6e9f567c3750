/*
 * Builds a level's worth of animated textures and measures how much a texture tick costs compared
 * with a plain copy of every texture, and how fast a DDS file is decoded. MovingScene fills a
 * TextureAnimations table. Each water, fire, ice and chain entry points by index into the textures
 * vector, where a blank destination image is pushed right after the entry. The ice entries read
 * the runtime pixels stored under the first water object and under one glass object. Each tick
 * benchmark divides its time by the time of one copy of all pixels, and the DDS benchmark divides
 * by one pass that sums the file's bytes.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "scene/dds.h"
#include "scene/loader/texture_tick.h"
#include "support/dds_writer.h"

namespace quorvel {
namespace {

constexpr std::uint32_t side = 256;
// 256 x 256 gives 65,536 palette indices per texture.
constexpr std::size_t texels = std::size_t{side} * side;

// Entry i holds grey level i at full alpha, so a palette index maps straight to a grey level.
texture::Palette grey_palette() {
    texture::Palette palette;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette.colors.push_back(texture::Color::from_rgba(v, v, v, 255));
    }
    return palette;
}

// The image is width times height times 4 zero bytes of RGBA, and its logical size equals its
// stored size.
scene::TextureImage blank_image(std::uint32_t width, std::uint32_t height) {
    return {.rgba = std::vector<std::uint8_t>(std::size_t{width} * height * 4),
            .mips = {},
            .width = width,
            .height = height,
            .logical_width = width,
            .logical_height = height};
}

// A level's worth of moving textures: 20 water surfaces, 10 fires and 5 ice textures of
// 256 x 256 over the first water, and 50 four-frame chains of 64 x 64 that move every step.
struct MovingScene {
    scene::TextureAnimations animations;
    std::vector<scene::TextureImage> textures;
    std::vector<scene::SurfaceMaterial> materials;

    MovingScene() {
        const auto palette = grey_palette();
        std::vector<std::uint8_t> source(texels);
        // The product is truncated to a byte, so the pattern wraps around; for example, i = 37
        // gives 259, which is stored as 3.
        for (std::size_t i = 0; i < texels; ++i) source[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<texture::WaterDrop> drops;
        for (std::uint8_t kind : {0, 1, 2, 3, 6, 7, 12, 16})
            drops.push_back({kind, 200, static_cast<std::uint8_t>(kind * 15), 64, 0x08000000});
        const texture::WetTexture wet{{}, drops};
        for (int i = 0; i < 20; ++i) {
            const scene::SceneObjectId object{"Water", static_cast<std::size_t>(i)};
            animations.runtime_pixels[object] = source;
            // Each entry's texture_index is read before its blank image is pushed, so it names
            // exactly that image. The same pattern holds for fire, ice and chains, giving indices
            // 0 to 19, 20 to 29, 30 to 34 and 35 to 84.
            animations.water.push_back(
                {.texture_index = textures.size(),
                 .object = object,
                 .palette = palette,
                 .animation = *wet.animate(side, side, side, side, source).value(),
                 .masked = false});
            textures.push_back(blank_image(side, side));
        }
        texture::FireTexture fire;
        fire.spark_limit = 64;
        fire.active_sparks = 64;
        for (std::size_t i = 0; i < 64; ++i)
            fire.sparks.push_back({static_cast<std::uint8_t>(i % 31), 255,
                                   static_cast<std::uint8_t>(i * 37),
                                   static_cast<std::uint8_t>(i * 11), 3, 5, 7, 9});
        for (int i = 0; i < 10; ++i) {
            const scene::SceneObjectId object{"Fire", static_cast<std::size_t>(i)};
            animations.fire.push_back({.object = object,
                                       .palette = palette,
                                       .animation = fire.animate(side, side, 0, 0, 0).value(),
                                       .subscribers = {{textures.size(), false}}});
            textures.push_back(blank_image(side, side));
        }
        // The glass pixels are stored before any ice animation is built. The animate call below
        // reads them through runtime_pixels, and operator[] on a key that is not yet present would
        // hand it an empty buffer instead.
        const scene::SceneObjectId glass{"Glass", 0};
        animations.runtime_pixels[glass] = std::vector<std::uint8_t>(texels, 3);
        for (int i = 0; i < 5; ++i) {
            texture::IceTexture ice;
            ice.panning_style = 1;
            auto animation = ice.animate(side, side, side, side, 0, 0, source, side, side,
                                         animations.runtime_pixels[glass], 0)
                                 .value();
            auto& entry = animations.ice.emplace_back(std::move(animation));
            entry.object = {"Ice", static_cast<std::size_t>(i)};
            entry.palette = palette;
            entry.source = {"Water", 0};
            entry.glass = glass;
            entry.texture_index = textures.size();
            entry.source_size = entry.glass_size = {side, side};
            textures.push_back(blank_image(side, side));
        }
        for (int i = 0; i < 50; ++i) {
            scene::AnimatedGenericTexture chain{.texture_index = textures.size(),
                                                .object = {"Chain", static_cast<std::size_t>(i)}};
            for (std::uint8_t f = 0; f < 4; ++f) {
                auto image = blank_image(64, 64);
                std::memset(image.rgba.data(), f, image.rgba.size());
                chain.images.push_back(std::move(image));
                chain.frame_pixels.push_back(std::vector<std::uint8_t>(64 * 64, f));
                // Frame f advances to frame (f + 1) mod 4, so the frames cycle 0, 1, 2, 3, 0. Each
                // frame is filled with its own byte value, so every step changes the pixels.
                chain.next_frames.push_back((f + 1) % 4);
            }
            animations.generic.push_back(std::move(chain));
            // This is the destination image the chain is drawn into, separate from the four frame
            // images the chain holds.
            textures.push_back(blank_image(64, 64));
        }
    }

    // The floor: one copy of every texture's pixels, what an upload of them all costs at least.
    void copy_all(std::vector<std::vector<std::uint8_t>>& to) const {
        // Each buffer in to must be at least as large as the matching texture. For this scene the
        // copy is 35 images of 262,144 bytes plus 50 of 16,384 bytes, 9,994,240 bytes in all.
        for (std::size_t i = 0; i < textures.size(); ++i)
            std::memcpy(to[i].data(), textures[i].rgba.data(), textures[i].rgba.size());
        benchmark::ClobberMemory();
    }
};

void BM_TickTextures(benchmark::State& state) {
    // The argument is the number of ticks in one frame, 1 or 16. x_floor divides the frame time by
    // this number, so it reports the cost of one tick as a multiple of one full copy.
    const auto steps = state.range(0);
    MovingScene scene;
    const auto frame = [&] {
        for (std::int64_t s = 0; s < steps; ++s) {
            auto step =
                scene::tick_textures(scene.animations, scene.textures, scene.materials, 0.1f);
            benchmark::DoNotOptimize(step);
        }
    };
    std::vector<std::vector<std::uint8_t>> copies;
    // These are the copy targets for the floor measurement, one buffer per texture with the same
    // byte size.
    for (const auto& image : scene.textures) copies.emplace_back(image.rgba.size());
    for (auto _ : state) frame();
    state.counters["x_floor"] = bench::median_ns(frame, 5) /
                                bench::median_ns([&] { scene.copy_all(copies); }) /
                                static_cast<double>(steps);
}
BENCHMARK(BM_TickTextures)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_DecodeDxt5(benchmark::State& state) {
    const auto file =
        support::DdsWriter{1024, 1024, "DXT5"}
            .mip_count(11)
            .levels(11,
                    [](std::uint32_t level, std::uint32_t x, std::uint32_t y) {
                        // The endpoints vary with x, y and the level, so neighbouring blocks and
                        // the different levels do not decode to the same texels.
                        return support::bc3_block(static_cast<std::uint8_t>(x * 7 + level),
                                                  static_cast<std::uint8_t>(y),
                                                  {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0},
                                                  static_cast<std::uint16_t>(x * 31 + y), 0x8410,
                                                  {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3});
                    })
            .bytes();
    double pixels = 0;
    // The loop sums the pixels of all 11 levels, 1024² + 512² + ... + 1² = 1,398,101. It stops
    // after s = 1, when halving gives 0.
    for (std::uint32_t s = 1024; s >= 1; s /= 2) pixels += static_cast<double>(s) * s;
    const auto decode = [&] { benchmark::DoNotOptimize(scene::decode_dds(file)); };
    for (auto _ : state) decode();
    // Because the counter is iteration-invariant and a rate, it is multiplied by the number of
    // iterations and divided by the elapsed time. This yields decoded megapixels per second.
    state.counters["MPixel/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_floor"] = bench::median_ns(decode, 5) / bench::median_ns([&] {
                                    benchmark::DoNotOptimize(bench::sum(file));
                                });
}
BENCHMARK(BM_DecodeDxt5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

/*
 * Builds the modern look's lighting inputs: per-lightmap and per-light records in two read-only
 * storage buffers, plus an atlas texture of every light's visibility mask with a linear sampler,
 * all in one bind group. create walks the scene's lights to gather the masks and packs them. It
 * then walks the lights again in the same order to make records pointing into the atlas placement,
 * so light i owns rectangle i. update rewrites only the records, and only while the lightmap
 * count, light count and mask sizes still match the stored placement.
 */
#include "render/renderer/lighting.h"

#include <fmt/format.h>

#include "base/try.h"
#include "render/detail/upload.h"
#include "render/renderer/texture.h"

namespace quorvel::render {

namespace {

struct Records {
    std::vector<GpuLightmap> lightmaps;
    std::vector<GpuLight> lights;
};

// Total lights across every lightmap, compared with the count the buffers were built for.
std::size_t light_count(const scene::RenderScene& scene) {
    std::size_t count = 0;
    for (const auto& lightmap : scene.lightmaps) count += lightmap.lights.size();
    return count;
}

// The records of every lightmap and light against the atlas placement; nothing when the scene
// has more lights than the placement has rectangles.
std::optional<Records> records(const scene::RenderScene& scene,
                               const std::vector<AtlasRectangle>& rectangles,
                               std::uint32_t atlas_width, std::uint32_t atlas_height) {
    const float w = static_cast<float>(atlas_width), h = static_cast<float>(atlas_height);
    Records out;
    // A global light index over all lightmaps; each lightmap record stores its first index and its
    // count. Example: lightmaps of 2 and 3 lights get (0, 2) and (2, 3).
    std::uint32_t next = 0;
    for (const auto& lightmap : scene.lightmaps) {
        out.lightmaps.push_back(
            {glm::vec4{lightmap.ambient, 0.0f},
             glm::uvec4{next, static_cast<std::uint32_t>(lightmap.lights.size()), 0u, 0u}});
        for (const auto& light : lightmap.lights) {
            // Rectangles follow this global order, as the masks did when the atlas was packed.
            if (next >= rectangles.size()) return std::nullopt;
            const auto& r = rectangles[next++];
            // Radius r becomes (r + 1) × 25, so 0 gives 25 and 3 gives 100. The direction's w is 1
            // − cone / 255, so cone 0 gives 1 and 255 gives 0. The mask rectangle is stored as
            // size then offset, each over the atlas size: 64 × 32 at (128, 0) in 512 × 256 gives
            // (0.125, 0.125, 0.25, 0). Subtractive becomes 1 or 0 beside the effect.
            out.lights.push_back({
                .position_radius = {light.position, (float(light.radius) + 1.0f) * 25.0f},
                .direction_outer = {light.direction, 1.0f - float(light.cone) / 255.0f},
                .color = {light.color(), 0.0f},
                .visibility = {float(r.width) / w, float(r.height) / h, float(r.x) / w,
                               float(r.y) / h},
                .effect = {light.effect, light.subtractive ? 1u : 0u, 0u, 0u},
            });
        }
    }
    return out;
}

// The records' bytes, or `empty_size` zero bytes so that a binding is never empty.
template <typename T>
std::vector<std::byte> contents(const std::vector<T>& records, std::size_t empty_size) {
    if (records.empty()) return std::vector<std::byte>(empty_size);
    const auto bytes = std::as_bytes(std::span{records});
    return {bytes.begin(), bytes.end()};
}

}  // namespace

std::expected<gpu::BindGroupLayout, Error> create_modern_lighting_layout(gpu::Device& device) {
    const auto fragment = gpu::ShaderStage::Fragment;
    const auto storage = gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage};
    // Bindings 0 and 1 are the lightmap and light buffers, 2 is the atlas and 3 its sampler, all
    // read in the fragment stage.
    return from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel modern lighting layout",
         .entries = {{0, fragment, storage},
                     {1, fragment, storage},
                     {2, fragment, gpu::TextureBindingLayout{}},
                     {3, fragment, gpu::SamplerBindingLayout{}}}}));
}

ModernLighting::ModernLighting(Placement placement, std::size_t lightmap_count,
                               std::size_t light_count, std::uint64_t gpu_bytes,
                               gpu::Buffer lightmaps, gpu::Buffer lights, gpu::Texture atlas,
                               gpu::TextureView atlas_view, gpu::Sampler sampler,
                               gpu::BindGroup bind_group)
    : m_placement{std::move(placement)},
      m_lightmap_count{lightmap_count},
      m_light_count{light_count},
      m_gpu_bytes{gpu_bytes},
      m_lightmaps{std::move(lightmaps)},
      m_lights{std::move(lights)},
      m_atlas{std::move(atlas)},
      m_atlas_view{std::move(atlas_view)},
      m_sampler{std::move(sampler)},
      m_bind_group{std::move(bind_group)} {}

std::expected<ModernLighting, Error> ModernLighting::create(gpu::Device& device,
                                                            const gpu::BindGroupLayout& layout,
                                                            const scene::RenderScene& scene) {
    // One grey image per light mask, in scene order.
    std::vector<map::LightmapImage> masks;
    for (const auto& lightmap : scene.lightmaps)
        for (const auto& light : lightmap.lights) {
            map::LightmapImage mask{.rgba = {},
                                    .width = light.visibility_width,
                                    .height = light.visibility_height};
            // Checked in 64 bits so the product of the sides cannot wrap. The error names the
            // light's position in scene order, which masks.size() equals here.
            if (light.visibility.size() !=
                std::uint64_t{light.visibility_width} * light.visibility_height)
                return std::unexpected(Error{InvalidVisibilityMask{
                    masks.size(), light.visibility_width, light.visibility_height,
                    light.visibility.size()}});
            // Each grey byte becomes an opaque RGBA pixel v, v, v, 255.
            for (const std::uint8_t v : light.visibility)
                mask.rgba.insert(mask.rgba.end(), {v, v, v, 255});
            masks.push_back(std::move(mask));
        }
    // Packed within the device's largest 2-D texture side; a failure gets context and ends
    // creation.
    auto atlas = build_lightmap_atlas(masks, device.limits().max_texture_dimension_2d);
    if (!atlas)
        return std::unexpected(
            std::move(atlas.error()).with_context("packing the authored visibility masks"));
    Placement placement{std::move(atlas->rectangles), atlas->image.width, atlas->image.height};
    auto built = records(scene, placement.rectangles, placement.width, placement.height);
    if (!built)  // both walks cover the same lights
        return std::unexpected(Error{SceneIndexOutOfRange{"light", masks.size(), masks.size()}});

    // Copy-source too, so that the records can be read back to check them.
    const auto storage =
        gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc;
    // contents gives an empty list one zeroed record, so the buffer is never zero-sized.
    auto lightmaps = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel modern lightmaps",
         .contents = contents(built->lightmaps, sizeof(GpuLightmap)),
         .usage = storage})));
    auto lights = QUORVEL_TRY(from_gpu(
        device.create_buffer_init({.label = "Quorvel modern lights",
                                   .contents = contents(built->lights, sizeof(GpuLight)),
                                   .usage = storage})));
    auto texture_made = QUORVEL_TRY(texture(device, "Quorvel authored visibility atlas", atlas->image));
    auto view = texture_made.create_view();
    auto sampler = QUORVEL_TRY(from_gpu(
        device.create_sampler({.label = "Quorvel authored visibility sampler",
                               .mag_filter = gpu::FilterMode::Linear,
                               .min_filter = gpu::FilterMode::Linear})));
    auto bind_group = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = "Quorvel modern lighting bind group",
         .layout = &layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &lightmaps}},
                     {1, gpu::BufferBinding{.buffer = &lights}},
                     {2, &view},
                     {3, &sampler}}})));
    // Counts 32 bytes per lightmap record and 80 per light record (five vec4s), plus the atlas
    // image; an empty list's zeroed record is not counted.
    const std::uint64_t gpu_bytes = 32 * std::uint64_t{scene.lightmaps.size()} +
                                    80 * std::uint64_t{masks.size()} + atlas->image.byte_len();
    return ModernLighting{std::move(placement), scene.lightmaps.size(), masks.size(), gpu_bytes,
                          std::move(lightmaps),  std::move(lights),     std::move(texture_made),
                          std::move(view),       std::move(sampler),    std::move(bind_group)};
}

bool ModernLighting::update(gpu::Queue& queue, const scene::RenderScene& scene) {
    // A different count of lightmaps or lights means the buffers no longer fit; returning false
    // leaves them unchanged.
    if (scene.lightmaps.size() != m_lightmap_count || light_count(scene) != m_light_count)
        return false;
    std::size_t next = 0;
    for (const auto& lightmap : scene.lightmaps)
        for (const auto& light : lightmap.lights) {
            // In range, because the light count matched the count the placement was built from.
            const auto& r = m_placement.rectangles[next++];
            // Mask sizes must equal their rectangles, since the atlas image is not rewritten here;
            // only the records are.
            if (light.visibility_width != r.width || light.visibility_height != r.height)
                return false;
        }
    const auto built = records(scene, m_placement.rectangles, m_placement.width,
                               m_placement.height);
    // A second check on the rebuilt records before anything is overwritten.
    if (!built || built->lightmaps.size() != m_lightmap_count ||
        built->lights.size() != m_light_count)
        return false;
    // Both buffers are overwritten from offset 0 with records of the same counts they were created
    // with.
    detail::write_in_slices(queue, m_lightmaps, std::as_bytes(std::span{built->lightmaps}));
    detail::write_in_slices(queue, m_lights, std::as_bytes(std::span{built->lights}));
    return true;
}

}  // namespace quorvel::render

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "gui/context.h"
#include "gui/error.h"

namespace quorvel::gui {

// Paints a GUI context's frames through the GPU layer into a colour target of one format,
// over what the target holds (loaded and stored; no clear, no depth). It keeps a GPU copy of
// every texture of the context's registry; a texture released while frame N was laid out is
// freed when frame N + 1 is painted, so frame N (which may still draw it) is submitted
// first. After the first frames it makes no GPU object unless the GUI grows or gets new
// textures. Its GPU objects belong to the device it was made with, which every paint is given.
class Painter {
public:
    Painter(Painter&&) noexcept;
    Painter& operator=(Painter&&) noexcept;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter();

    // The pipeline and samplers for targets of `target_format`; a GPU error when they cannot
    // be made.
    [[nodiscard]] static std::expected<Painter, Error> create(gpu::Device& device,
                                                              gpu::TextureFormat target_format);

    // Records one render pass that paints the context's last frame into `target`, a view of
    // `width` × `height` texels (the GUI's display size times its pixels per point). Call
    // once per submitted frame, after GuiContext::end_frame(). Draw commands are cut to their
    // clip rectangles; one whose texture is unknown is skipped. Fails with a GPU error when a
    // texture or buffer cannot be made.
    [[nodiscard]] std::expected<void, Error> paint(gpu::Device& device,
                                                   gpu::CommandEncoder& encoder,
                                                   const gpu::TextureView& target,
                                                   std::uint32_t width, std::uint32_t height,
                                                   GuiContext& gui);

    // GPU textures held now (freed ones excluded).
    [[nodiscard]] std::size_t texture_count() const { return m_textures.size(); }

private:
    struct GpuTexture {
        gpu::Texture texture;
        gpu::TextureView view;
        gpu::BindGroup group;
    };
    Painter() = default;
    [[nodiscard]] std::expected<void, Error> upload(gpu::Device& device,
                                                    const TextureUpload& upload);
    [[nodiscard]] static std::expected<void, Error> reserve(
        gpu::Device& device, std::optional<gpu::Buffer>& buffer, std::uint64_t& capacity,
        std::uint64_t size, gpu::BufferUsage usage, const char* label);

    std::optional<gpu::BindGroupLayout> m_screen_layout;
    std::optional<gpu::BindGroupLayout> m_texture_layout;
    std::optional<gpu::RenderPipeline> m_pipeline;
    std::optional<gpu::Sampler> m_nearest;
    std::optional<gpu::Sampler> m_linear;
    std::optional<gpu::Buffer> m_screen;
    std::optional<gpu::BindGroup> m_screen_group;
    std::optional<gpu::Buffer> m_vertices;
    std::optional<gpu::Buffer> m_indices;
    std::uint64_t m_vertex_capacity = 0;
    std::uint64_t m_index_capacity = 0;
    std::unordered_map<void*, GpuTexture> m_textures;
    std::vector<void*> m_retiring;  // released before the last paint: freed at the next
    std::vector<std::byte> m_vertex_bytes;
    std::vector<std::byte> m_index_bytes;
};

}  // namespace quorvel::gui

/*
 * Draws ImGui draw data through the GPU layer. create builds the pipeline, two samplers and a
 * 16-byte screen uniform once. Each paint frees the textures retired one paint earlier and uploads
 * new ones from the context's registry. It then packs every draw list into two shared buffers that
 * grow but never shrink, writes the points-to-clip transform and records one render pass that
 * scissors and draws each command with its texture's bind group.
 */
#include "gui/painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include <imgui.h>

#include "base/try.h"
#include "shaders/painter_frag.h"
#include "shaders/painter_vert.h"

namespace quorvel::gui {

namespace {

// The index buffer is bound as Uint16 and the vertex attributes below assume this 20-byte layout,
// so any other ImGui vertex or index type stops the build.
static_assert(sizeof(ImDrawIdx) == 2, "the painter binds 16-bit indices");
static_assert(sizeof(ImDrawVert) == 20, "position, uv and colour");

// Straight alpha: colour = src × a + dst × (1 − a); alpha accumulates coverage the same way.
constexpr gpu::BlendState straight_alpha{
    .color = {gpu::BlendOperation::Add, gpu::BlendFactor::SrcAlpha,
              gpu::BlendFactor::OneMinusSrcAlpha},
    .alpha = {gpu::BlendOperation::Add, gpu::BlendFactor::One,
              gpu::BlendFactor::OneMinusSrcAlpha}};

// Buffers grow to a power of two, at least this many bytes, so that a GUI that changes a
// little from frame to frame does not make a new buffer each time.
constexpr std::uint64_t min_buffer_bytes = 64 * 1024;

template <typename T>
void append(std::vector<std::byte>& out, const ImVector<T>& items) {
    const auto bytes = std::as_bytes(std::span{items.Data, static_cast<std::size_t>(items.Size)});
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

Painter::Painter(Painter&&) noexcept = default;
Painter& Painter::operator=(Painter&&) noexcept = default;
Painter::~Painter() = default;

std::expected<Painter, Error> Painter::create(gpu::Device& device,
                                              gpu::TextureFormat target_format) {
    using gpu::ShaderStage;
    // Each object is stored in the Painter as soon as it is made; the first failure returns its
    // error and the partly built Painter is dropped.
    Painter painter;
    painter.m_screen_layout = QUORVEL_TRY(lift(device.create_bind_group_layout(
        {.label = "Quorvel GUI screen layout",
         .entries = {{0, ShaderStage::Vertex, gpu::BufferBindingLayout{}}}})));
    painter.m_texture_layout = QUORVEL_TRY(lift(device.create_bind_group_layout(
        {.label = "Quorvel GUI texture layout",
         .entries = {{0, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
                     {1, ShaderStage::Fragment, gpu::SamplerBindingLayout{}}}})));
    // Group 0 holds the screen transform and group 1 a texture with its sampler; paint binds them
    // at those indices.
    const auto layout = QUORVEL_TRY(lift(device.create_pipeline_layout(
        {.label = "Quorvel GUI pipeline layout",
         .bind_group_layouts = {&*painter.m_screen_layout, &*painter.m_texture_layout}})));
    const auto vertex = QUORVEL_TRY(lift(device.create_shader_module(
        {.label = "Quorvel GUI vertex shader", .spirv = painter_vert_spv})));
    const auto fragment = QUORVEL_TRY(lift(device.create_shader_module(
        {.label = "Quorvel GUI fragment shader", .spirv = painter_frag_spv})));
    // Vertex attributes 0, 1 and 2 read ImDrawVert's pos, uv and col at their offsets; col's four
    // bytes reach the shader as normalised floats.
    painter.m_pipeline = QUORVEL_TRY(lift(device.create_render_pipeline(
        {.label = "Quorvel GUI pipeline",
         .layout = &layout,
         .vertex = {.module = &vertex,
                    .buffers = {{.array_stride = sizeof(ImDrawVert),
                                 .attributes = {{gpu::VertexFormat::Float32x2,
                                                 offsetof(ImDrawVert, pos), 0},
                                                {gpu::VertexFormat::Float32x2,
                                                 offsetof(ImDrawVert, uv), 1},
                                                {gpu::VertexFormat::Unorm8x4,
                                                 offsetof(ImDrawVert, col), 2}}}}},
         .fragment = gpu::FragmentState{
             .module = &fragment,
             .targets = {{.format = target_format, .blend = straight_alpha}}}})));
    // One sampler per TextureFilter; lod_max_clamp 0 limits sampling to the base mip level.
    for (const auto filter : {gpu::FilterMode::Nearest, gpu::FilterMode::Linear}) {
        auto sampler = QUORVEL_TRY(lift(device.create_sampler(
            {.label = filter == gpu::FilterMode::Nearest ? "Quorvel GUI nearest sampler"
                                                         : "Quorvel GUI linear sampler",
             .mag_filter = filter,
             .min_filter = filter,
             .lod_max_clamp = 0.0f})));
        (filter == gpu::FilterMode::Nearest ? painter.m_nearest : painter.m_linear) =
            std::move(sampler);
    }
    // Sixteen bytes hold the four floats of the screen transform, which paint rewrites every
    // frame.
    painter.m_screen = QUORVEL_TRY(lift(device.create_buffer(
        {.label = "Quorvel GUI screen",
         .size = 16,
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    painter.m_screen_group = QUORVEL_TRY(lift(device.create_bind_group(
        {.label = "Quorvel GUI screen bind group",
         .layout = &*painter.m_screen_layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &*painter.m_screen}}}})));
    return painter;
}

// Makes the texture, its view and a bind group that pairs it with the sampler of its filter, then
// stores them under the upload's id, replacing any entry already there. The pixels are discarded
// only after all three exist, so a failed upload returns before that.
std::expected<void, Error> Painter::upload(gpu::Device& device, const TextureUpload& upload) {
    const auto& image = upload.image();
    const std::string_view label =
        upload.name().empty() ? std::string_view{"Quorvel GUI texture"} : upload.name();
    auto texture = QUORVEL_TRY(lift(device.create_texture_with_data(
        {.label = label,
         .size = {image.width, image.height, 1},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::TextureBinding},
        std::as_bytes(std::span{image.pixels}))));
    auto view = texture.create_view({.label = label});
    const auto& sampler = upload.filter() == TextureFilter::Linear ? *m_linear : *m_nearest;
    auto group = QUORVEL_TRY(lift(device.create_bind_group(
        {.label = label,
         .layout = &*m_texture_layout,
         .entries = {{0, &view}, {1, &sampler}}})));
    m_textures.insert_or_assign(upload.id,
                                GpuTexture{std::move(texture), std::move(view), std::move(group)});
    upload.discard_pixels();
    return {};
}

// Keeps the buffer when it already holds size bytes. Otherwise it makes a new one of
// bit_ceil(max(size, 64 KiB)) bytes: 100 000 bytes gives 131 072, and 1 000 gives 65 536. Buffers
// never shrink.
std::expected<void, Error> Painter::reserve(gpu::Device& device,
                                            std::optional<gpu::Buffer>& buffer,
                                            std::uint64_t& capacity, std::uint64_t size,
                                            gpu::BufferUsage usage, const char* label) {
    if (buffer && capacity >= size) return {};
    capacity = std::bit_ceil(std::max(size, min_buffer_bytes));
    buffer = QUORVEL_TRY(lift(device.create_buffer(
        {.label = label, .size = capacity, .usage = usage | gpu::BufferUsage::CopyDst})));
    return {};
}

std::expected<void, Error> Painter::paint(gpu::Device& device, gpu::CommandEncoder& encoder,
                                          const gpu::TextureView& target, std::uint32_t width,
                                          std::uint32_t height, GuiContext& gui) {
    auto& registry = gui.textures();
    // Passes the device's largest 2D texture dimension to the registry on every paint, before the
    // uploads are taken.
    registry.set_max_texture_size(device.limits().max_texture_dimension_2d);
    // What was released before the last paint can no longer be drawn by a frame that is not
    // yet submitted; what was released since may still be, by this one.
    for (void* id : m_retiring) m_textures.erase(id);
    m_retiring = registry.take_releases();
    // Uploads happen before the draw data is read, so commands that name a new texture find it;
    // the first failing upload ends paint with its error.
    for (const auto& pending : registry.take_uploads()) QUORVEL_TRY(upload(device, pending));

    const ImDrawData& data = gui.draw_data();
    // Releases and uploads are still handled when there is nothing to draw or the target has no
    // area.
    if (!data.Valid || data.TotalVtxCount == 0 || width == 0 || height == 0) return {};

    // clear keeps the vectors' storage, so frames of steady size reuse it.
    m_vertex_bytes.clear();
    m_index_bytes.clear();
    for (int i = 0; i < data.CmdListsCount; ++i) {
        append(m_vertex_bytes, data.CmdLists[i]->VtxBuffer);
        append(m_index_bytes, data.CmdLists[i]->IdxBuffer);
    }
    // Copies move whole 4-byte words.
    m_index_bytes.resize((m_index_bytes.size() + 3) / 4 * 4);
    QUORVEL_TRY(reserve(device, m_vertices, m_vertex_capacity, m_vertex_bytes.size(),
                        gpu::BufferUsage::Vertex, "Quorvel GUI vertices"));
    QUORVEL_TRY(reserve(device, m_indices, m_index_capacity, m_index_bytes.size(),
                        gpu::BufferUsage::Index, "Quorvel GUI indices"));
    auto& queue = device.queue();
    // Both buffers are overwritten from offset 0 with the lists laid end to end; the base counters
    // below locate each list's part.
    queue.write_buffer(*m_vertices, 0, m_vertex_bytes);
    queue.write_buffer(*m_indices, 0, m_index_bytes);
    // Points to clip space: x from -1 at the left, y from +1 at the top.
    const ImVec2 origin = data.DisplayPos;
    const ImVec2 size = data.DisplaySize;
    // Scale, then offset, each divisor floored at 1e-6 so a zero display size cannot divide by
    // zero. With origin (0, 0) and size 800 × 600 this gives (0.0025, −0.00333, −1, 1), so point
    // (400, 300) lands at (0, 0).
    const std::array<float, 4> screen{
        2.0f / std::max(size.x, 1e-6f), -2.0f / std::max(size.y, 1e-6f),
        -1.0f - origin.x * 2.0f / std::max(size.x, 1e-6f),
        1.0f + origin.y * 2.0f / std::max(size.y, 1e-6f)};
    queue.write_buffer(*m_screen, 0, std::as_bytes(std::span{screen}));

    // Load and Store keep what the target already holds beneath the GUI.
    auto pass = encoder.begin_render_pass(
        {.label = "Quorvel GUI pass",
         .color_attachments = {{.view = &target,
                                .load_op = gpu::LoadOp::Load,
                                .store_op = gpu::StoreOp::Store}}});
    pass.set_pipeline(*m_pipeline);
    pass.set_bind_group(0, *m_screen_group);
    pass.set_vertex_buffer(0, *m_vertices);
    pass.set_index_buffer(*m_indices, 0, gpu::whole_size, gpu::IndexFormat::Uint16);
    const ImVec2 scale = data.FramebufferScale;
    // The texture group bound last, so a run of commands on one texture binds it only once.
    const gpu::BindGroup* bound = nullptr;
    // Where the current list's vertices and indices start in the shared buffers.
    std::uint32_t vertex_base = 0, index_base = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // Callbacks are for renderers that draw with their own state: we have none to
            // give them.
            if (command.UserCallback || command.ElemCount == 0) continue;
            // Clip rectangle in target pixels, clamped to the target: clip (10, 20, 110, 70) with
            // origin (0, 0) and scale 2 gives 20, 40, 220, 140.
            const float left = std::max((command.ClipRect.x - origin.x) * scale.x, 0.0f);
            const float top = std::max((command.ClipRect.y - origin.y) * scale.y, 0.0f);
            const float right =
                std::min((command.ClipRect.z - origin.x) * scale.x, static_cast<float>(width));
            const float bottom =
                std::min((command.ClipRect.w - origin.y) * scale.y, static_cast<float>(height));
            // Written as a negation, so an empty, inverted or NaN rectangle is skipped too.
            if (!(right > left && bottom > top)) continue;
            const auto texture = m_textures.find(command.TextureId);
            if (texture == m_textures.end()) continue;
            // The start truncates and the end rounds up, so partly covered pixels stay inside. The
            // clamped rectangle is non-empty and lies within the target, so both scissor extents
            // are at least 1.
            const auto x = static_cast<std::uint32_t>(left);
            const auto y = static_cast<std::uint32_t>(top);
            const auto x_end = std::min(static_cast<std::uint32_t>(std::ceil(right)), width);
            const auto y_end = std::min(static_cast<std::uint32_t>(std::ceil(bottom)), height);
            pass.set_scissor_rect(x, y, x_end - x, y_end - y);
            if (bound != &texture->second.group) {
                bound = &texture->second.group;
                pass.set_bind_group(1, *bound);
            }
            // ImGui indices count from their own list's vertices. So the base vertex is
            // vertex_base plus the command's VtxOffset, and the first index is the command's
            // IdxOffset moved on by index_base.
            pass.draw_indexed(command.ElemCount, 1, index_base + command.IdxOffset,
                              static_cast<std::int32_t>(vertex_base + command.VtxOffset));
        }
        vertex_base += static_cast<std::uint32_t>(list.VtxBuffer.Size);
        index_base += static_cast<std::uint32_t>(list.IdxBuffer.Size);
    }
    return {};
}

}  // namespace quorvel::gui

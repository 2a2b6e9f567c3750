#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/commands.h"
#include "gpu/error.h"
#include "gpu/resources.h"
#include "gpu/surface_source.h"
#include "gpu/types.h"

namespace quorvel::gpu {

namespace detail {
struct Access;
struct InstanceState;
struct DeviceState;
struct SurfaceState;
}  // namespace detail

// Receives every validation message (from the Vulkan validation layer or from this layer's own
// checks). The default logs it as an error and goes on: the layer skips the faulty call.
// Tests pass a handler that fails the test.
using ValidationHandler = std::function<void(std::string_view message)>;

struct InstanceDescriptor {
    bool validation = false;       // enable the Khronos validation layer (an error if missing)
    bool surface_support = false;  // enable presenting to X11 or Wayland windows
    ValidationHandler on_validation_message;
};

enum class SoftwareAdapter : std::uint8_t {
    Refuse,  // the game: a CPU rasteriser is too slow to play on
    Allow,   // tests, or a user who asks for it: prefer hardware, fall back to software
};

class Surface;

struct AdapterOptions {
    SoftwareAdapter software = SoftwareAdapter::Refuse;
    const Surface* compatible_surface = nullptr;
};

struct AdapterInfo {
    std::string name;
    bool software = false;
};

// Optional capabilities; request_device fails when a required one is missing.
struct Features {
    bool texture_cube_array = false;
    bool sampler_anisotropy = false;
    bool depth32float_filterable = false;  // linear filtering of depth32float textures
};

struct Limits {
    std::uint32_t max_texture_dimension_2d = 0;
    std::uint32_t max_texture_dimension_3d = 0;
    std::uint32_t max_texture_array_layers = 0;
    std::uint32_t max_bind_groups = 0;
    std::uint32_t max_color_attachments = 0;
    std::uint64_t max_uniform_buffer_binding_size = 0;
    std::uint64_t max_storage_buffer_binding_size = 0;
    std::uint32_t max_compute_workgroups_per_dimension = 0;
    float max_sampler_anisotropy = 1.0f;
};

struct DeviceDescriptor {
    std::string_view label;
    Features required_features = {};
};

class Device;

// The Vulkan instance, with validation and surface support when asked for.
class Instance {
public:
    Instance(Instance&&) noexcept = default;
    Instance& operator=(Instance&&) noexcept = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();

    // Fails when no Vulkan loader can be found or validation was asked for but is missing.
    [[nodiscard]] static std::expected<Instance, Error> create(InstanceDescriptor descriptor);
    [[nodiscard]] std::expected<class Adapter, Error> request_adapter(
        const AdapterOptions& options) const;

private:
    friend struct detail::Access;
    explicit Instance(std::shared_ptr<detail::InstanceState> state) : m_state{std::move(state)} {}
    std::shared_ptr<detail::InstanceState> m_state;
};

// One physical GPU with its capabilities.
class Adapter {
public:
    [[nodiscard]] const AdapterInfo& info() const { return m_info; }
    [[nodiscard]] const Features& features() const { return m_features; }
    [[nodiscard]] const Limits& limits() const { return m_limits; }
    // Fails with FeatureUnsupported when a required feature is missing.
    [[nodiscard]] std::expected<Device, Error> request_device(
        const DeviceDescriptor& descriptor) const;

private:
    friend struct detail::Access;
    std::shared_ptr<detail::InstanceState> m_instance;
    void* m_physical_device = nullptr;
    std::uint32_t m_queue_family = 0;
    AdapterInfo m_info;
    Features m_features;
    Limits m_limits;
};

// The device's one queue. Writes are staged and land before the commands of the next submit,
// without disturbing work already submitted.
class Queue {
public:
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data);
    void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                       const TexelCopyBufferLayout& layout, Extent3d size);
    // Fails with DeviceLost when the GPU is gone, and with BufferMapped, submitting nothing,
    // when the commands write a mapped buffer (see Buffer::map_async).
    [[nodiscard]] std::expected<void, Error> submit(std::vector<CommandBuffer> buffers);
    [[nodiscard]] std::expected<void, Error> submit(CommandBuffer buffer);

private:
    friend class Device;
    detail::DeviceState* m_state = nullptr;
};

enum class PollType : std::uint8_t { Poll, Wait };

// The logical device: it makes every GPU object and, through begin_frame() and poll(), frees
// what the GPU has finished with and completes buffer mappings. Objects it made may outlive
// it; the Vulkan device is then destroyed with the last of them. Main thread only: nothing in
// the layer locks.
class Device {
public:
    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    [[nodiscard]] Queue& queue() { return m_queue; }
    [[nodiscard]] const Features& features() const;
    [[nodiscard]] const Limits& limits() const;

    [[nodiscard]] std::expected<Buffer, Error> create_buffer(const BufferDescriptor& descriptor);
    [[nodiscard]] std::expected<Buffer, Error> create_buffer_init(
        const BufferInitDescriptor& descriptor);
    [[nodiscard]] std::expected<Texture, Error> create_texture(
        const TextureDescriptor& descriptor);
    // `data` holds every array layer in order, each with its mip levels in order, rows packed
    // tightly (width × texel size bytes).
    [[nodiscard]] std::expected<Texture, Error> create_texture_with_data(
        const TextureDescriptor& descriptor, std::span<const std::byte> data);
    [[nodiscard]] std::expected<Sampler, Error> create_sampler(
        const SamplerDescriptor& descriptor);
    [[nodiscard]] std::expected<BindGroupLayout, Error> create_bind_group_layout(
        const BindGroupLayoutDescriptor& descriptor);
    [[nodiscard]] std::expected<BindGroup, Error> create_bind_group(
        const BindGroupDescriptor& descriptor);
    [[nodiscard]] std::expected<PipelineLayout, Error> create_pipeline_layout(
        const PipelineLayoutDescriptor& descriptor);
    [[nodiscard]] std::expected<ShaderModule, Error> create_shader_module(
        const ShaderModuleDescriptor& descriptor);
    [[nodiscard]] std::expected<RenderPipeline, Error> create_render_pipeline(
        const RenderPipelineDescriptor& descriptor);
    [[nodiscard]] std::expected<ComputePipeline, Error> create_compute_pipeline(
        const ComputePipelineDescriptor& descriptor);
    [[nodiscard]] std::expected<QuerySet, Error> create_query_set(
        const QuerySetDescriptor& descriptor);
    [[nodiscard]] CommandEncoder create_command_encoder(
        const CommandEncoderDescriptor& descriptor);

    // How many GPU objects (buffers, textures, views, samplers, layouts, bind groups, shader
    // modules, pipelines, query sets, window images) this device has made so far: a frame that
    // reuses what it built leaves it unchanged.
    [[nodiscard]] std::uint64_t created_objects() const;
    // How many of those objects still exist: their owners, or work recorded with them and not
    // yet submitted, hold them. (The GPU memory of a dropped object is freed later still, once
    // the submissions that used it have finished.)
    [[nodiscard]] std::uint64_t live_objects() const;

    // Call before recording a frame: waits until fewer than `frames_in_flight` submissions are
    // unfinished, so that the new frame makes at most that many, then polls.
    void begin_frame(std::uint32_t frames_in_flight = 2);
    // Frees what finished work no longer needs and runs completed map callbacks; Wait first
    // waits for everything submitted. Returns whether all submitted work has finished.
    bool poll(PollType type);

private:
    friend struct detail::Access;
    friend class Adapter;
    explicit Device(std::shared_ptr<detail::DeviceState> state);
    std::shared_ptr<detail::DeviceState> m_state;
    Queue m_queue;
};

// A texture of the window to draw into this frame; present it with Surface::present().
class SurfaceTexture {
public:
    [[nodiscard]] const Texture& texture() const { return m_texture; }
    // The whole-image view to draw into, made once per window image and kept with the
    // swapchain, so that a steady frame creates no GPU object.
    [[nodiscard]] const TextureView& view() const { return m_view; }
    // The window no longer matches the swapchain exactly (it was resized, say): this frame can
    // still be drawn and presented, but configure() again soon.
    [[nodiscard]] bool suboptimal() const { return m_suboptimal; }

private:
    friend struct detail::Access;
    SurfaceTexture(Texture texture, TextureView view, bool suboptimal)
        : m_texture{std::move(texture)}, m_view{std::move(view)}, m_suboptimal{suboptimal} {}
    Texture m_texture;
    TextureView m_view;
    bool m_suboptimal = false;
};

// How presented frames reach the screen: at once (may tear), replacing a queued frame, or in
// order at the display's refresh.
enum class PresentMode : std::uint8_t { Immediate, Mailbox, Fifo };

struct SurfaceConfiguration {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureUsage usage = TextureUsage::RenderAttachment;
    // Without vertical sync frames show as soon as they are done: immediate where the window
    // offers it, else mailbox, else FIFO (always offered). With it: FIFO.
    bool vsync = false;
    // How long get_current_texture() waits for a free window image.
    std::chrono::nanoseconds acquire_timeout = std::chrono::seconds{1};
};

// A window to present to, created from the shell's native handles.
class Surface {
public:
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    [[nodiscard]] static std::expected<Surface, Error> create(const Instance& instance,
                                                              const SurfaceSource& source);
    // The UNORM format frames are drawn in, known once configured. A window that offers only
    // sRGB formats is drawn through UNORM views of its sRGB images, so values written are
    // shown as they are, as on any other window.
    [[nodiscard]] TextureFormat format() const;
    [[nodiscard]] PresentMode present_mode() const;
    // Makes the swapchain. SurfaceOutdated: the window has no area now (minimised); try again
    // when it has. SurfaceUnavailable: the device cannot present to it in an 8-bit format.
    [[nodiscard]] std::expected<void, Error> configure(Device& device,
                                                       const SurfaceConfiguration& config);
    // The window image to draw this frame into. Each failure is its own: SurfaceTimeout (no
    // image came in time; skip the frame), SurfaceOutdated (configure() again: the window
    // changed), SurfaceLost (the window is gone: make a new Surface), DeviceLost.
    [[nodiscard]] std::expected<SurfaceTexture, Error> get_current_texture();
    // Presents the texture of get_current_texture(); the commands drawing it must have been
    // submitted. Fails as get_current_texture() does (but never with SurfaceTimeout).
    [[nodiscard]] std::expected<void, Error> present();

private:
    friend struct detail::Access;
    explicit Surface(std::shared_ptr<detail::SurfaceState> state) : m_state{std::move(state)} {}
    std::shared_ptr<detail::SurfaceState> m_state;
};

}  // namespace quorvel::gpu

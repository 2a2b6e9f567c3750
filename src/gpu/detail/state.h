#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "gpu/detail/memory.h"
#include "gpu/detail/vulkan.h"
#include "gpu/device.h"

namespace quorvel::gpu::detail {

// Reaches the private state behind the public objects, for the library's own sources.
struct Access {
    template <typename T>
    static const auto& record(const T& object) {
        return object.m_record;
    }
    template <typename T>
    static const auto& state(const T& object) {
        return object.m_state;
    }
    template <typename T, typename R>
    static T make(std::shared_ptr<R> record) {
        return T{std::move(record)};
    }
    static std::shared_ptr<InstanceState>& instance_of(Adapter& a) { return a.m_instance; }
    static void*& physical_of(Adapter& a) { return a.m_physical_device; }
    static std::uint32_t& family_of(Adapter& a) { return a.m_queue_family; }
    static AdapterInfo& info_of(Adapter& a) { return a.m_info; }
    static Features& features_of(Adapter& a) { return a.m_features; }
    static Limits& limits_of(Adapter& a) { return a.m_limits; }
    static const std::shared_ptr<InstanceState>& instance_of(const Adapter& a) {
        return a.m_instance;
    }
    static void* physical_of(const Adapter& a) { return a.m_physical_device; }
    static std::uint32_t family_of(const Adapter& a) { return a.m_queue_family; }
    static SurfaceTexture make_surface_texture(Texture texture, TextureView view,
                                               bool suboptimal) {
        return SurfaceTexture{std::move(texture), std::move(view), suboptimal};
    }
};

struct InstanceState {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool debug_utils = false;
    bool surface_support = false;
    bool xlib_surface = false;     // VK_KHR_xlib_surface enabled
    bool wayland_surface = false;  // VK_KHR_wayland_surface enabled
    ValidationHandler handler;

    InstanceState() = default;
    InstanceState(const InstanceState&) = delete;
    InstanceState& operator=(const InstanceState&) = delete;
    ~InstanceState();

    // Reports misuse; the default handler aborts.
    void report(std::string_view message) const;
};

struct DeviceState;
struct EncoderRecord;

// What every GPU object keeps: its device, its label and the last submission that used it.
// Its destructor hands its Vulkan objects to the device's disposer.
struct Resource {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::uint64_t last_used = 0;

    // Counts itself among the objects its device made.
    Resource(std::shared_ptr<DeviceState> owner, std::string_view name);
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    virtual ~Resource();
    // Further resources this one keeps in use (a bind group's buffers, a view's texture).
    virtual void dependencies(std::vector<const Resource*>&) const {}
};

enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

struct BufferRecord : Resource {
    using Resource::Resource;
    ~BufferRecord() override;
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation allocation;
    std::uint64_t size = 0;
    BufferUsage usage{};
    MapState map_state = MapState::Unmapped;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;
    // Counts map requests and unmaps, so that a request knows whether it is still the current one.
    std::uint64_t map_ticket = 0;
};

// Layout of one subresource not touched yet by an encoder.
inline constexpr VkImageLayout untouched = VK_IMAGE_LAYOUT_MAX_ENUM;

struct TextureRecord : Resource {
    using Resource::Resource;
    ~TextureRecord() override;
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    bool owns_image = true;  // false for window images
    bool presentable = false;
    Extent3d size;
    std::uint32_t mips = 1;
    std::uint32_t layers = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage{};
    // Layout of every subresource (mip-major: mip * layers + layer) after all submitted work.
    std::vector<VkImageLayout> layouts;

    [[nodiscard]] VkImageAspectFlags aspect() const;
    [[nodiscard]] std::uint32_t mip_width(std::uint32_t mip) const;
    [[nodiscard]] std::uint32_t mip_height(std::uint32_t mip) const;
    [[nodiscard]] std::uint32_t mip_depth(std::uint32_t mip) const;
    // Whether a copy region of `size` at `origin` lies inside mip `mip` (depth counts slices of
    // a 3-D texture, layers otherwise).
    [[nodiscard]] bool contains(std::uint32_t mip, const Origin3d& origin,
                                const Extent3d& size) const;
};

// Bytes a linear copy of `size` texels spans in its buffer: full rows and images up to the
// last, which ends after its last texel. Nothing for an empty region.
[[nodiscard]] std::uint64_t linear_copy_bytes(const Extent3d& size, std::uint32_t bytes_per_row,
                                              std::uint32_t rows_per_image, std::uint32_t texel);

struct TextureViewRecord : Resource {
    using Resource::Resource;
    ~TextureViewRecord() override;
    std::shared_ptr<TextureRecord> texture;
    VkImageView view = VK_NULL_HANDLE;
    TextureViewDimension dimension = TextureViewDimension::D2;
    std::uint32_t base_mip = 0, mip_count = 1, base_layer = 0, layer_count = 1;
    void dependencies(std::vector<const Resource*>& out) const override {
        out.push_back(texture.get());
    }
};

struct SamplerRecord : Resource {
    using Resource::Resource;
    ~SamplerRecord() override;
    VkSampler sampler = VK_NULL_HANDLE;
};

struct BindGroupLayoutRecord : Resource {
    using Resource::Resource;
    ~BindGroupLayoutRecord() override;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::vector<BindGroupLayoutEntry> entries;
};

struct BindGroupRecord : Resource {
    using Resource::Resource;
    ~BindGroupRecord() override;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::shared_ptr<BindGroupLayoutRecord> layout;
    std::vector<std::shared_ptr<BufferRecord>> buffers;
    std::vector<std::shared_ptr<SamplerRecord>> samplers;
    std::vector<std::shared_ptr<TextureViewRecord>> sampled_views;
    std::vector<std::shared_ptr<TextureViewRecord>> storage_views;
    void dependencies(std::vector<const Resource*>& out) const override;
};

struct PipelineLayoutRecord : Resource {
    using Resource::Resource;
    ~PipelineLayoutRecord() override;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<BindGroupLayoutRecord>> groups;
};

struct ShaderModuleRecord : Resource {
    using Resource::Resource;
    ~ShaderModuleRecord() override;
    VkShaderModule module = VK_NULL_HANDLE;
};

struct PipelineRecord : Resource {
    using Resource::Resource;
    ~PipelineRecord() override;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::shared_ptr<PipelineLayoutRecord> layout;
    std::uint32_t color_targets = 0;
    bool depth = false;
};
struct RenderPipelineRecord : PipelineRecord {
    using PipelineRecord::PipelineRecord;
};
struct ComputePipelineRecord : PipelineRecord {
    using PipelineRecord::PipelineRecord;
};

struct QuerySetRecord : Resource {
    using Resource::Resource;
    ~QuerySetRecord() override;
    VkQueryPool pool = VK_NULL_HANDLE;
    std::uint32_t count = 0;
};

// A slice of the staging memory that queue writes copy from.
struct StagingSlice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    std::byte* data = nullptr;
};

// Host-visible chunks that queue writes go through; a chunk is reused once the submission
// that copied from it has finished.
class StagingBelt {
public:
    explicit StagingBelt(DeviceState& device) : m_device{device} {}
    StagingBelt(const StagingBelt&) = delete;
    StagingBelt& operator=(const StagingBelt&) = delete;
    ~StagingBelt();

    [[nodiscard]] std::expected<StagingSlice, Error> allocate(VkDeviceSize size);
    void submitted(std::uint64_t serial);
    void recycle(std::uint64_t completed);

private:
    struct Chunk {
        VkBuffer buffer = VK_NULL_HANDLE;
        Allocation allocation;
        VkDeviceSize size = 0;
        VkDeviceSize used = 0;
        std::uint64_t serial = 0;
    };
    DeviceState& m_device;
    std::vector<Chunk> m_active;     // written since the last submit
    std::vector<Chunk> m_in_flight;  // copied from by submitted work
    std::vector<Chunk> m_free;
};

// Per encoder, the layouts it needs each texture subresource in first and leaves it in; the
// submit fixes up the gap from the texture's actual layout in a command buffer of its own.
struct TextureUse {
    std::shared_ptr<TextureRecord> texture;
    std::vector<VkImageLayout> first;
    std::vector<VkImageLayout> last;
};

struct SubresourceRange {
    std::uint32_t base_mip = 0, mip_count = 1, base_layer = 0, layer_count = 1;
};

// A command buffer being recorded (by a CommandEncoder, or the device's queue writes).
struct EncoderRecord {
    std::shared_ptr<DeviceState> device;
    std::string label;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    bool pass_open = false;
    bool finished = false;
    bool submitted = false;
    std::vector<std::shared_ptr<const Resource>> keep;
    std::unordered_set<const Resource*> kept;
    std::vector<const BufferRecord*> written;  // buffers the commands write, each once (kept)
    std::unordered_map<const TextureRecord*, TextureUse> textures;
    std::unordered_map<const QuerySetRecord*, std::vector<bool>> written_queries;

    EncoderRecord() = default;
    EncoderRecord(const EncoderRecord&) = delete;
    EncoderRecord& operator=(const EncoderRecord&) = delete;
    ~EncoderRecord();

    void hold(const std::shared_ptr<const Resource>& resource);
    // Holds a buffer the commands write.
    void write(const std::shared_ptr<BufferRecord>& buffer);
    // Ends recording; when the commands write memory the host reads, a last barrier makes those
    // writes visible to the host once the submission is known to have finished.
    void end();
    // Moves a range of subresources to `layout`, adding barriers to `barriers`.
    void use_texture(const std::shared_ptr<TextureRecord>& texture, SubresourceRange range,
                     VkImageLayout layout, std::vector<VkImageMemoryBarrier2>& barriers);
    // Orders every earlier command of the queue before every later one, with the barriers.
    void barrier(const std::vector<VkImageMemoryBarrier2>& barriers);
};

// The layout a view is sampled in: depth textures keep a read-only depth layout, so that a pass
// may test against one while sampling it.
VkImageLayout sampled_layout(const TextureViewRecord& view);

// Orders every earlier command of the queue before every later one, with layout changes.
void full_barrier(VkCommandBuffer commands, const std::vector<VkImageMemoryBarrier2>& barriers);

// Copies `data` into `buffer` at `offset` through staging, before the next submit's commands.
// The caller has checked the range.
void stage_buffer_write(DeviceState& device, const std::shared_ptr<BufferRecord>& buffer,
                        std::uint64_t offset, std::span<const std::byte> data);

// A map_async in flight. It completes once every encoder in `awaited` has been submitted and
// the submission `serial` (the latest of those and of what was submitted before the request)
// has finished; it fails when one of the awaited encoders is dropped unsubmitted.
struct MapRequest {
    std::shared_ptr<BufferRecord> buffer;
    std::uint64_t ticket = 0;
    std::uint64_t serial = 0;
    std::vector<const EncoderRecord*> awaited;
    std::optional<MapStatus> failed;
    MapCallback done;
};

struct Disposal {
    std::uint64_t serial = 0;
    std::function<void(DeviceState&)> free;
};

struct DeviceState : std::enable_shared_from_this<DeviceState> {
    std::shared_ptr<InstanceState> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    Features features;
    Limits limits;
    bool precise_occlusion = false;
    bool swapchain_mutable_format = false;  // VK_KHR_swapchain_mutable_format enabled
    std::unique_ptr<MemoryAllocator> memory;
    std::unique_ptr<StagingBelt> staging;
    VkSemaphore timeline = VK_NULL_HANDLE;
    std::uint64_t last_submitted = 0;
    std::uint64_t completed = 0;
    bool lost = false;
    std::uint64_t created_objects = 0;  // every Resource made for this device
    std::uint64_t live_objects = 0;     // those not destroyed yet
    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> free_commands;
    std::vector<std::pair<std::uint64_t, VkCommandBuffer>> busy_commands;
    std::vector<Disposal> disposals;
    std::vector<MapRequest> maps;
    std::shared_ptr<EncoderRecord> pending_writes;
    // Encoders (the queue writes included) not yet submitted: the work a new mapping waits for.
    std::vector<const EncoderRecord*> recording;
    // Window images acquired for the next submit: it waits on `wait` and signals `signal`.
    struct Acquired {
        std::shared_ptr<TextureRecord> texture;
        VkSemaphore wait = VK_NULL_HANDLE;
        VkSemaphore signal = VK_NULL_HANDLE;
    };
    std::vector<Acquired> acquired;

    DeviceState() = default;
    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;
    ~DeviceState();

    void report(std::string_view message) const { instance->report(message); }
    void name(VkObjectType type, std::uint64_t handle, std::string_view label) const;
    // Frees `free` once submission `serial` has finished (at once when it already has).
    void retire(std::uint64_t serial, std::function<void(DeviceState&)> free);
    [[nodiscard]] std::expected<VkCommandBuffer, Error> begin_commands();
    // A new encoder recording into a fresh command buffer, registered in `recording`; `owner`
    // is the device handle it keeps.
    std::shared_ptr<EncoderRecord> new_encoder(std::shared_ptr<DeviceState> owner,
                                               std::string_view label);
    EncoderRecord& writes();
    // Updates `completed`; frees and completes what it allows. Returns all-finished.
    bool poll(bool wait);
    void wait_for(std::uint64_t serial);
    // The mapping a buffer is waiting for or holds, if any.
    [[nodiscard]] const MapRequest* current_map(const BufferRecord& buffer) const;
    // Bookkeeping of the encoders mappings wait for: submitted as part of `serial`, or dropped
    // without being submitted, which fails the mappings that waited for it and frees their
    // buffers at once (their callbacks run from the next poll).
    void encoder_submitted(const EncoderRecord& encoder, std::uint64_t serial);
    void encoder_dropped(const EncoderRecord& encoder);
};

inline Resource::Resource(std::shared_ptr<DeviceState> owner, std::string_view name)
    : device{std::move(owner)}, label{name} {
    if (!device) return;
    ++device->created_objects;
    ++device->live_objects;
}

inline Resource::~Resource() {
    if (device) --device->live_objects;
}

// A window surface and, once configured, its swapchain with one texture record per image.
struct SurfaceState {
    std::shared_ptr<InstanceState> instance;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::shared_ptr<DeviceState> device;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    PresentMode present_mode = PresentMode::Fifo;
    std::uint64_t acquire_timeout_ns = 0;
    Extent3d extent;
    std::vector<std::shared_ptr<TextureRecord>> images;
    std::vector<std::shared_ptr<TextureViewRecord>> views;  // one per image, made with it
    std::vector<VkSemaphore> present_semaphores;  // one per image, signalled by the submit
    std::vector<VkSemaphore> acquire_semaphores;  // a ring, each reused after its submit ends
    std::vector<std::uint64_t> acquire_serials;
    std::uint32_t next_acquire = 0;
    std::optional<std::uint32_t> current;

    SurfaceState() = default;
    SurfaceState(const SurfaceState&) = delete;
    SurfaceState& operator=(const SurfaceState&) = delete;
    ~SurfaceState();
    void destroy_swapchain();
};

// ---- conversions ----------------------------------------------------------------------------

VkFormat to_vulkan(TextureFormat format);
VkCompareOp to_vulkan(CompareFunction compare);
VkImageViewType to_vulkan(TextureViewDimension dimension);
std::string_view format_name(TextureFormat format);

[[nodiscard]] inline std::unexpected<Error> failed(const char* call, VkResult result) {
    if (result == VK_ERROR_DEVICE_LOST) return std::unexpected(Error{DeviceLost{}});
    if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY)
        return std::unexpected(Error{OutOfMemory{call, 0}});
    return std::unexpected(Error{VulkanFailed{call, result}});
}

}  // namespace quorvel::gpu::detail

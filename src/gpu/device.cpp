/*
 * Runs the device's lifetime around a timeline semaphore whose values are submission serials.
 * Record destructors pass their Vulkan handles to retire(), which frees them at once or queues
 * them until poll() sees their last_used serial complete. poll() reads the timeline, recycles
 * finished command buffers and staging chunks, and completes map requests. It then runs due
 * disposals, after the callbacks, since callbacks can release records. Encoders are tracked in
 * `recording` until encoder_submitted or encoder_dropped, which decides when pending mappings can
 * complete. request_device builds the Vulkan device and this shared state, and Device wraps it.
 */
#include "gpu/device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "gpu/detail/state.h"

namespace quorvel::gpu {

namespace detail {

DeviceState::~DeviceState() {
    if (device == VK_NULL_HANDLE) return;
    // After the wait, completed is set to last_submitted, so every queued disposal may run. Any
    // record released by the resets below is freed at once by retire when its last_used is not
    // past that.
    vkDeviceWaitIdle(device);
    completed = last_submitted;
    pending_writes.reset();
    acquired.clear();
    for (auto& disposal : disposals) disposal.free(*this);
    disposals.clear();
    // Staging chunks and disposals free allocations into the memory allocator, so both go before
    // memory.reset().
    staging.reset();
    // Everything has finished after the idle wait, so busy command buffers are freed together with
    // the idle ones, before their pool is destroyed.
    for (const auto& [serial, commands] : busy_commands) free_commands.push_back(commands);
    if (!free_commands.empty())
        vkFreeCommandBuffers(device, command_pool, static_cast<std::uint32_t>(free_commands.size()),
                             free_commands.data());
    memory.reset();
    vkDestroyCommandPool(device, command_pool, nullptr);
    vkDestroySemaphore(device, timeline, nullptr);
    vkDestroyDevice(device, nullptr);
}

void DeviceState::name(VkObjectType type, std::uint64_t handle, std::string_view label) const {
    // Naming is skipped without debug utils or for a null handle. The label is copied because a
    // string_view need not end in a terminator.
    if (!instance->debug_utils || handle == 0) return;
    const std::string text{label};
    const VkDebugUtilsObjectNameInfoEXT info{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
                                             .objectType = type,
                                             .objectHandle = handle,
                                             .pObjectName = text.c_str()};
    vkSetDebugUtilsObjectNameEXT(device, &info);
}

void DeviceState::retire(std::uint64_t serial, std::function<void(DeviceState&)> free) {
    // For example, with completed 5, a last_used of 5 or 0 frees at once, while 7 waits in
    // `disposals` until poll() sees 7.
    if (serial <= completed) {
        free(*this);
        return;
    }
    disposals.push_back(Disposal{serial, std::move(free)});
}

std::expected<VkCommandBuffer, Error> DeviceState::begin_commands() {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    // Buffers on free_commands were reset by poll(); the pool's reset flag allows resetting one
    // buffer at a time.
    if (!free_commands.empty()) {
        commands = free_commands.back();
        free_commands.pop_back();
    } else {
        const VkCommandBufferAllocateInfo info{
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
            .commandPool = command_pool,
            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
            .commandBufferCount = 1};
        if (const VkResult result = vkAllocateCommandBuffers(device, &info, &commands);
            result != VK_SUCCESS)
            return failed("vkAllocateCommandBuffers", result);
    }
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (const VkResult result = vkBeginCommandBuffer(commands, &begin); result != VK_SUCCESS) {
        // A buffer that failed to begin goes back to the free list rather than leaking.
        free_commands.push_back(commands);
        return failed("vkBeginCommandBuffer", result);
    }
    return commands;
}

std::shared_ptr<EncoderRecord> DeviceState::new_encoder(std::shared_ptr<DeviceState> owner,
                                                        std::string_view label) {
    auto record = std::make_shared<EncoderRecord>();
    record->device = std::move(owner);
    record->label = label;
    auto commands = begin_commands();
    // On failure the encoder is still returned and registered, with a null command buffer and a
    // reported message.
    if (!commands)
        report(fmt::format("command encoder \"{}\": {}", label, commands.error().message()));
    else
        record->commands = *commands;
    // While registered, new map requests wait for this encoder until it is submitted or dropped.
    recording.push_back(record.get());
    return record;
}

EncoderRecord& DeviceState::writes() {
    // The device owns its queue writes; a non-owning handle avoids a cycle.
    if (!pending_writes)
        pending_writes = new_encoder(std::shared_ptr<DeviceState>(std::shared_ptr<DeviceState>{},
                                                                  this),
                                     "Quorvel queue writes");
    return *pending_writes;
}

const MapRequest* DeviceState::current_map(const BufferRecord& buffer) const {
    // A matching ticket means no later map request or unmap has replaced this one; failed requests
    // no longer count.
    for (const auto& request : maps)
        if (request.buffer.get() == &buffer && request.ticket == buffer.map_ticket &&
            !request.failed)
            return &request;
    return nullptr;
}

void DeviceState::encoder_submitted(const EncoderRecord& encoder, std::uint64_t serial) {
    std::erase(recording, &encoder);
    for (auto& request : maps)
        if (std::erase(request.awaited, &encoder) > 0)
            request.serial = std::max(request.serial, serial);
}

void DeviceState::encoder_dropped(const EncoderRecord& encoder) {
    std::erase(recording, &encoder);
    for (auto& request : maps) {
        // Requests not waiting for this encoder, or already failed, are left alone. The rest fail
        // with Unsubmitted, and the buffer returns to Unmapped only if the request is still its
        // current one.
        if (std::erase(request.awaited, &encoder) == 0 || request.failed) continue;
        request.failed = MapStatus::Unsubmitted;
        auto& buffer = *request.buffer;
        if (buffer.map_ticket == request.ticket && buffer.map_state == MapState::Pending)
            buffer.map_state = MapState::Unmapped;
    }
}

void DeviceState::wait_for(std::uint64_t serial) {
    // This waits without a timeout. Only device loss is recorded; other wait results leave
    // completed unchanged.
    if (serial <= completed || lost) return;
    const VkSemaphoreWaitInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
                                   .semaphoreCount = 1,
                                   .pSemaphores = &timeline,
                                   .pValues = &serial};
    if (vkWaitSemaphores(device, &info, std::numeric_limits<std::uint64_t>::max()) ==
        VK_ERROR_DEVICE_LOST)
        lost = true;
}

bool DeviceState::poll(bool wait) {
    if (wait) wait_for(last_submitted);
    // If the device is lost, completed keeps its old value; max() keeps it from ever going back.
    std::uint64_t value = completed;
    if (!lost) {
        const VkResult result = vkGetSemaphoreCounterValue(device, timeline, &value);
        if (result == VK_ERROR_DEVICE_LOST) lost = true;
        else if (result == VK_SUCCESS) completed = std::max(completed, value);
    }

    // The partition puts still-running buffers (serial > completed) first, so the tail holds the
    // finished ones, which are reset and reused.
    auto ready_commands = std::partition(busy_commands.begin(), busy_commands.end(),
                                         [&](const auto& c) { return c.first > completed; });
    for (auto it = ready_commands; it != busy_commands.end(); ++it) {
        vkResetCommandBuffer(it->second, 0);
        free_commands.push_back(it->second);
    }
    busy_commands.erase(ready_commands, busy_commands.end());
    if (staging) staging->recycle(completed);

    // Map callbacks may drop the last reference to objects, which retires them: run the
    // callbacks first, then the disposals.
    std::vector<MapRequest> ready_maps;
    for (auto it = maps.begin(); it != maps.end();) {
        // A request is ready when the device is lost, when it failed, or when all its encoders
        // were submitted and its serial has completed.
        if (lost || it->failed || (it->awaited.empty() && it->serial <= completed)) {
            ready_maps.push_back(std::move(*it));
            it = maps.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& request : ready_maps) {
        auto& buffer = *request.buffer;
        // A request is still current only if its ticket matches and the buffer is still Pending. A
        // newer request or an unmap makes it Aborted and leaves the buffer's state alone.
        const bool current =
            buffer.map_ticket == request.ticket && buffer.map_state == MapState::Pending;
        MapStatus status = MapStatus::Success;
        // Device loss outranks a recorded failure, which outranks Aborted.
        if (lost) status = MapStatus::DeviceLost;
        else if (request.failed) status = *request.failed;
        else if (!current) status = MapStatus::Aborted;
        if (current) buffer.map_state = status == MapStatus::Success ? MapState::Mapped
                                                                     : MapState::Unmapped;
        if (request.done) request.done(status);
    }
    ready_maps.clear();

    std::vector<Disposal> ready;
    // Due disposals move to a separate list before running, so a free that adds disposals cannot
    // disturb this walk.
    for (auto it = disposals.begin(); it != disposals.end();) {
        if (it->serial <= completed) {
            ready.push_back(std::move(*it));
            it = disposals.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& disposal : ready) disposal.free(*this);
    // This is true when all submitted work has finished. After device loss completed may stay
    // behind, so it can stay false.
    return completed >= last_submitted;
}

// ---- record destructors: each hands its handles to the disposer ------------------------------

BufferRecord::~BufferRecord() {
    // The handles are captured by value because the record is gone by the time the disposal runs
    // after serial last_used.
    device->retire(last_used, [buffer = buffer, allocation = allocation](DeviceState& d) {
        vkDestroyBuffer(d.device, buffer, nullptr);
        d.memory->free(allocation);
    });
}

TextureRecord::~TextureRecord() {
    // An image the record does not own, such as a window image, is neither destroyed nor freed
    // here.
    if (!owns_image) return;
    device->retire(last_used, [image = image, allocation = allocation](DeviceState& d) {
        vkDestroyImage(d.device, image, nullptr);
        d.memory->free(allocation);
    });
}

TextureViewRecord::~TextureViewRecord() {
    device->retire(last_used,
                   [view = view](DeviceState& d) { vkDestroyImageView(d.device, view, nullptr); });
}

SamplerRecord::~SamplerRecord() {
    device->retire(last_used, [sampler = sampler](DeviceState& d) {
        vkDestroySampler(d.device, sampler, nullptr);
    });
}

BindGroupLayoutRecord::~BindGroupLayoutRecord() {
    device->retire(last_used, [layout = layout](DeviceState& d) {
        vkDestroyDescriptorSetLayout(d.device, layout, nullptr);
    });
}

BindGroupRecord::~BindGroupRecord() {
    // Destroying the descriptor pool also frees the set allocated from it.
    device->retire(last_used, [pool = pool](DeviceState& d) {
        vkDestroyDescriptorPool(d.device, pool, nullptr);
    });
}

// These are raw pointers; the record's own shared_ptr members keep the resources alive.
void BindGroupRecord::dependencies(std::vector<const Resource*>& out) const {
    for (const auto& b : buffers) out.push_back(b.get());
    for (const auto& s : samplers) out.push_back(s.get());
    for (const auto& v : sampled_views) out.push_back(v.get());
    for (const auto& v : storage_views) out.push_back(v.get());
}

PipelineLayoutRecord::~PipelineLayoutRecord() {
    device->retire(last_used, [layout = layout](DeviceState& d) {
        vkDestroyPipelineLayout(d.device, layout, nullptr);
    });
}

ShaderModuleRecord::~ShaderModuleRecord() {
    device->retire(last_used, [module = module](DeviceState& d) {
        vkDestroyShaderModule(d.device, module, nullptr);
    });
}

PipelineRecord::~PipelineRecord() {
    device->retire(last_used, [pipeline = pipeline](DeviceState& d) {
        vkDestroyPipeline(d.device, pipeline, nullptr);
    });
}

QuerySetRecord::~QuerySetRecord() {
    device->retire(last_used,
                   [pool = pool](DeviceState& d) { vkDestroyQueryPool(d.device, pool, nullptr); });
}

}  // namespace detail

// ---- Adapter and Device -------------------------------------------------------------------

std::expected<Device, Error> Adapter::request_device(const DeviceDescriptor& descriptor) const {
    const auto& wanted = descriptor.required_features;
    // A required feature the adapter lacks fails before any Vulkan call, naming the first one
    // missing in this order.
    if (wanted.texture_cube_array && !m_features.texture_cube_array)
        return std::unexpected(Error{FeatureUnsupported{"cube-map array textures"}});
    if (wanted.sampler_anisotropy && !m_features.sampler_anisotropy)
        return std::unexpected(Error{FeatureUnsupported{"anisotropic filtering"}});
    if (wanted.depth32float_filterable && !m_features.depth32float_filterable)
        return std::unexpected(Error{FeatureUnsupported{"linear filtering of depth32float"}});

    auto physical = static_cast<VkPhysicalDevice>(m_physical_device);
    VkPhysicalDeviceFeatures available{};
    vkGetPhysicalDeviceFeatures(physical, &available);

    // Synchronization2, dynamic rendering, timeline semaphores and host query reset are always
    // requested, chained as features2 → 1.2 → 1.3.
    VkPhysicalDeviceVulkan13Features features13{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
        .synchronization2 = VK_TRUE,
        .dynamicRendering = VK_TRUE};
    VkPhysicalDeviceVulkan12Features features12{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
        .pNext = &features13,
        .hostQueryReset = VK_TRUE,
        .timelineSemaphore = VK_TRUE};
    VkPhysicalDeviceFeatures2 features{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                                       .pNext = &features12};
    // Optional features are enabled from what the adapter has, not from what was required. Depth
    // bias clamp and precise occlusion are on whenever the hardware offers them.
    features.features.imageCubeArray = m_features.texture_cube_array;
    features.features.samplerAnisotropy = m_features.sampler_anisotropy;
    features.features.depthBiasClamp = available.depthBiasClamp;
    features.features.occlusionQueryPrecise = available.occlusionQueryPrecise;

    const float priority = 1.0f;
    const VkDeviceQueueCreateInfo queue_info{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                             .queueFamilyIndex = m_queue_family,
                                             .queueCount = 1,
                                             .pQueuePriorities = &priority};
    std::vector<const char*> extensions;
    bool mutable_format = false;
    // The swapchain extensions are asked for only when the instance supports surfaces.
    if (m_instance->surface_support) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        // Lets a window that offers only sRGB formats be drawn through plain UNORM views.
        std::uint32_t count = 0;
        // This is the usual two calls: one for the count, one for the names.
        vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
        std::vector<VkExtensionProperties> offered(count);
        vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, offered.data());
        mutable_format = std::any_of(offered.begin(), offered.end(), [](const auto& e) {
            return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME) ==
                   0;
        });
        if (mutable_format) extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
    }
    const VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                  .pNext = &features,
                                  .queueCreateInfoCount = 1,
                                  .pQueueCreateInfos = &queue_info,
                                  .enabledExtensionCount =
                                      static_cast<std::uint32_t>(extensions.size()),
                                  .ppEnabledExtensionNames = extensions.data()};

    auto state = std::make_shared<detail::DeviceState>();
    state->instance = m_instance;
    state->physical = physical;
    state->queue_family = m_queue_family;
    state->features = m_features;
    state->limits = m_limits;
    state->precise_occlusion = available.occlusionQueryPrecise == VK_TRUE;
    state->swapchain_mutable_format = mutable_format;
    if (const VkResult result = vkCreateDevice(physical, &info, nullptr, &state->device);
        result != VK_SUCCESS)
        return detail::failed("vkCreateDevice", result);
    vkGetDeviceQueue(state->device, m_queue_family, 0, &state->queue);
    state->memory = std::make_unique<detail::MemoryAllocator>(physical, state->device);
    // The staging belt keeps a reference to this state, which owns it.
    state->staging = std::make_unique<detail::StagingBelt>(*state);

    const VkSemaphoreTypeCreateInfo timeline_type{
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO,
        .semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE,
        .initialValue = 0};
    const VkSemaphoreCreateInfo timeline_info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO,
                                              .pNext = &timeline_type};
    if (const VkResult result =
            vkCreateSemaphore(state->device, &timeline_info, nullptr, &state->timeline);
        result != VK_SUCCESS)
        return detail::failed("vkCreateSemaphore", result);
    const VkCommandPoolCreateInfo pool_info{
        .sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
        .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
        .queueFamilyIndex = m_queue_family};
    if (const VkResult result =
            vkCreateCommandPool(state->device, &pool_info, nullptr, &state->command_pool);
        result != VK_SUCCESS)
        return detail::failed("vkCreateCommandPool", result);
    state->name(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(state->device),
                descriptor.label);
    return Device{std::move(state)};
}

Device::Device(std::shared_ptr<detail::DeviceState> state) : m_state{std::move(state)} {
    // The queue keeps a raw pointer to the state, so every constructor and move must point it
    // again.
    m_queue.m_state = m_state.get();
}

Device::Device(Device&& other) noexcept : m_state{std::move(other.m_state)} {
    m_queue.m_state = m_state.get();
    other.m_queue.m_state = nullptr;
}

Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        // The old state moves into a temporary, so the full Device teardown runs for it when the
        // temporary goes.
        Device dropped{std::move(*this)};
        m_state = std::move(other.m_state);
        m_queue.m_state = m_state.get();
        other.m_queue.m_state = nullptr;
    }
    return *this;
}

Device::~Device() {
    if (!m_state) return;
    // Finish everything, run the last map callbacks, and drop the device's own references so
    // that the Vulkan device goes with the last object that still uses it.
    m_state->poll(true);
    // The waiting poll has already run every ready map callback. Clearing these drops the state's
    // own references to encoders, buffers and window textures.
    m_state->pending_writes.reset();
    m_state->maps.clear();
    m_state->acquired.clear();
}

const Features& Device::features() const { return m_state->features; }
const Limits& Device::limits() const { return m_state->limits; }
std::uint64_t Device::created_objects() const { return m_state->created_objects; }
std::uint64_t Device::live_objects() const { return m_state->live_objects; }

void Device::begin_frame(std::uint32_t frames_in_flight) {
    // keep is how many submissions may stay unfinished. For example, 3 frames with last_submitted
    // 10 waits for serial 8; 0 frames counts as 1 and waits for everything.
    const std::uint64_t keep = std::max<std::uint32_t>(frames_in_flight, 1) - 1;
    if (m_state->last_submitted > keep) m_state->wait_for(m_state->last_submitted - keep);
    m_state->poll(false);
}

// Wait blocks until all submitted work finishes; any other type only collects what has finished.
bool Device::poll(PollType type) { return m_state->poll(type == PollType::Wait); }

}  // namespace quorvel::gpu

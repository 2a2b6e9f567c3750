/*
 * Creates the Vulkan instance and chooses a physical GPU. Instance::create loads the loader
 * through volk and requires Vulkan 1.3. It then enables the extensions and layers the descriptor
 * asks for and the loader offers, and with validation it adds a debug messenger whose callback
 * forwards to InstanceState::report. The InstanceState is shared through shared_ptr by the
 * Instance and every Adapter it returns, so the messenger's user-data pointer stays valid while
 * any of them lives. request_adapter checks every physical device, records why each one is
 * rejected, and fills an Adapter's private fields through detail::Access.
 */
#include "gpu/device.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "gpu/detail/state.h"

namespace quorvel::gpu {

namespace {

// The same name is searched among the installed layers and reported in LayerUnavailable when it is
// absent.
constexpr const char* validation_layer = "VK_LAYER_KHRONOS_validation";

// The messenger only asks for warnings and errors, of general and validation types. `user` is the
// InstanceState given as pUserData. Returning VK_FALSE lets the validated call go on rather than
// abort it.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(
    VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    const auto* state = static_cast<const detail::InstanceState*>(user);
    state->report(data && data->pMessage ? data->pMessage : "(no message)");
    return VK_FALSE;
}

// Extension names are fixed-size char arrays, so they are compared with strcmp; the search is
// linear.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    return std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, name) == 0;
    });
}

// Only optimal-tiling features are consulted. The result decides
// Features::depth32float_filterable.
bool format_filters_linearly(VkPhysicalDevice physical, VkFormat format) {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(physical, format, &properties);
    return (properties.optimalTilingFeatures &
            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
}

}  // namespace

namespace detail {

// The messenger is destroyed before the instance it was created from; each handle is checked
// first.
InstanceState::~InstanceState() {
    if (messenger != VK_NULL_HANDLE) vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// With no handler set, the message is logged at error level and execution continues.
void InstanceState::report(std::string_view message) const {
    if (handler) {
        handler(message);
        return;
    }
    base::logger("quorvel_gpu::validation")->error("GPU validation message: {}", message);
}

}  // namespace detail

Instance::~Instance() = default;

// volkInitialize must succeed before any other Vulkan call, since it loads the loader's entry
// points. Every early return drops `state` before an instance exists.
std::expected<Instance, Error> Instance::create(InstanceDescriptor descriptor) {
    if (const VkResult result = volkInitialize(); result != VK_SUCCESS)
        return std::unexpected(Error{LoaderUnavailable{"libvulkan.so.1 could not be loaded"}});
    if (volkGetInstanceVersion() < VK_API_VERSION_1_3)
        return std::unexpected(Error{LoaderUnavailable{"Vulkan 1.3 is required"}});

    auto state = std::make_shared<detail::InstanceState>();
    state->handler = std::move(descriptor.on_validation_message);
    state->surface_support = descriptor.surface_support;

    // This is the usual two-call enumeration: the first call fetches the count, the second fills a
    // vector of that size.
    std::uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

    std::vector<const char*> extensions;
    std::vector<const char*> layers;
    // Debug utils is enabled whenever the loader offers it, even without validation;
    // state->debug_utils records that it was.
    if (has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        state->debug_utils = true;
    }
    // Validation needs both the layer and the debug utils extension. If either is missing the call
    // fails with LayerUnavailable, even when the layer itself is installed. `count` is reused here
    // for the layer count.
    if (descriptor.validation) {
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> installed(count);
        vkEnumerateInstanceLayerProperties(&count, installed.data());
        const bool found = std::any_of(installed.begin(), installed.end(), [](const auto& l) {
            return std::strcmp(l.layerName, validation_layer) == 0;
        });
        if (!found || !state->debug_utils)
            return std::unexpected(Error{LayerUnavailable{validation_layer}});
        layers.push_back(validation_layer);
    }
    // VK_KHR_surface is mandatory and at least one of the X11 and Wayland extensions must exist.
    // When both are offered, both are enabled.
    if (descriptor.surface_support) {
        // Each window system the loader knows is enabled; the shell's window decides which one
        // a surface uses.
        if (!has_extension(available, "VK_KHR_surface"))
            return std::unexpected(Error{FeatureUnsupported{"VK_KHR_surface"}});
        extensions.push_back("VK_KHR_surface");
        state->xlib_surface = has_extension(available, "VK_KHR_xlib_surface");
        state->wayland_surface = has_extension(available, "VK_KHR_wayland_surface");
        if (state->xlib_surface) extensions.push_back("VK_KHR_xlib_surface");
        if (state->wayland_surface) extensions.push_back("VK_KHR_wayland_surface");
        if (!state->xlib_surface && !state->wayland_surface)
            return std::unexpected(
                Error{FeatureUnsupported{"VK_KHR_xlib_surface or VK_KHR_wayland_surface"}});
    }

    const VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                .pApplicationName = "Quorvel",
                                .applicationVersion = 1,
                                .pEngineName = "Quorvel",
                                .engineVersion = 1,
                                .apiVersion = VK_API_VERSION_1_3};
    // One messenger description serves twice. It is chained into instance creation, through
    // validation_features, so that messages from vkCreateInstance itself reach the handler. It is
    // also passed to vkCreateDebugUtilsMessengerEXT to make the messenger that lasts.
    const VkDebugUtilsMessengerCreateInfoEXT messenger_info{
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
        .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
        .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT,
        .pfnUserCallback = on_debug_message,
        .pUserData = state.get()};
    // Synchronisation checking too: the layer places every barrier, so a missing one is a bug
    // of ours that only this check can see on a driver that runs commands in order.
    const VkValidationFeatureEnableEXT enabled_checks[] = {
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    // The chain runs instance info → validation_features → messenger_info; it is attached only
    // when validation was requested.
    const VkValidationFeaturesEXT validation_features{
        .sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT,
        .pNext = &messenger_info,
        .enabledValidationFeatureCount = 1,
        .pEnabledValidationFeatures = enabled_checks};
    const VkInstanceCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        // Messages about instance creation itself go to the same handler.
        .pNext = descriptor.validation ? &validation_features : nullptr,
        .pApplicationInfo = &app,
        .enabledLayerCount = static_cast<std::uint32_t>(layers.size()),
        .ppEnabledLayerNames = layers.data(),
        .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data()};
    // On failure `state` is dropped with its instance handle unset, and detail::failed builds the
    // returned error from the call name and result.
    if (const VkResult result = vkCreateInstance(&info, nullptr, &state->instance);
        result != VK_SUCCESS)
        return detail::failed("vkCreateInstance", result);
    // This loads the instance-level function pointers; vkCreateDebugUtilsMessengerEXT below needs
    // them.
    volkLoadInstance(state->instance);
    // The lasting messenger exists only with validation; debug utils alone does not create one.
    if (descriptor.validation) {
        if (const VkResult result = vkCreateDebugUtilsMessengerEXT(
                state->instance, &messenger_info, nullptr, &state->messenger);
            result != VK_SUCCESS)
            return detail::failed("vkCreateDebugUtilsMessengerEXT", result);
    }
    return Instance{std::move(state)};
}

std::expected<Adapter, Error> Instance::request_adapter(const AdapterOptions& options) const {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(m_state->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(m_state->instance, &count, devices.data());

    // Each skipped device appends "name: reason", joined by "; ", for example "A: Vulkan 1.3 is
    // required; B: software rasteriser refused".
    std::string rejected;
    std::optional<Adapter> best;
    // Every device is examined. `best` is replaced only when it is software and the new device is
    // not, so the first qualifying hardware device in enumeration order is kept.
    for (VkPhysicalDevice physical : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(physical, &properties);
        // Only the CPU device type counts as software; integrated, discrete and virtual GPUs count
        // as hardware.
        const bool software = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
        const auto reject = [&](std::string_view why) {
            rejected += fmt::format("{}{}: {}", rejected.empty() ? "" : "; ",
                                    properties.deviceName, why);
        };
        if (properties.apiVersion < VK_API_VERSION_1_3) {
            reject("Vulkan 1.3 is required");
            continue;
        }
        if (software && options.software == SoftwareAdapter::Refuse) {
            reject("software rasteriser refused");
            continue;
        }
        std::uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
        std::optional<std::uint32_t> family;
        // The first family offering both graphics and compute is chosen; when a surface is given,
        // it must also be able to present to that surface.
        for (std::uint32_t i = 0; i < family_count && !family; ++i) {
            const auto wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
            if ((families[i].queueFlags & wanted) != wanted) continue;
            if (options.compatible_surface) {
                const auto& surface = detail::Access::state(*options.compatible_surface);
                VkBool32 supported = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(physical, i, surface->surface, &supported);
                if (!supported) continue;
            }
            family = i;
        }
        if (!family) {
            reject("no graphics and compute queue");
            continue;
        }
        VkPhysicalDeviceFeatures features{};
        vkGetPhysicalDeviceFeatures(physical, &features);

        // Adapter has no public constructor taking these fields; detail::Access, a friend, writes
        // its private members.
        Adapter adapter;
        detail::Access::instance_of(adapter) = m_state;
        detail::Access::physical_of(adapter) = physical;
        detail::Access::family_of(adapter) = *family;
        detail::Access::info_of(adapter) = AdapterInfo{properties.deviceName, software};
        detail::Access::features_of(adapter) = Features{
            .texture_cube_array = features.imageCubeArray == VK_TRUE,
            .sampler_anisotropy = features.samplerAnisotropy == VK_TRUE,
            .depth32float_filterable =
                format_filters_linearly(physical, VK_FORMAT_D32_SFLOAT)};
        const auto& l = properties.limits;
        // Some limits are capped. For example, maxBoundDescriptorSets 32 gives max_bind_groups 4,
        // and maxColorAttachments 8 stays 8. The workgroup limit is the smallest of the three
        // dimensions, and anisotropy stays 1.0 when the feature is absent. The 32-bit ranges widen
        // to 64 bits.
        detail::Access::limits_of(adapter) = Limits{
            .max_texture_dimension_2d = l.maxImageDimension2D,
            .max_texture_dimension_3d = l.maxImageDimension3D,
            .max_texture_array_layers = l.maxImageArrayLayers,
            .max_bind_groups = std::min<std::uint32_t>(l.maxBoundDescriptorSets, 4),
            .max_color_attachments = std::min<std::uint32_t>(l.maxColorAttachments, 8),
            .max_uniform_buffer_binding_size = l.maxUniformBufferRange,
            .max_storage_buffer_binding_size = l.maxStorageBufferRange,
            .max_compute_workgroups_per_dimension = std::min(
                {l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1],
                 l.maxComputeWorkGroupCount[2]}),
            .max_sampler_anisotropy = features.samplerAnisotropy ? l.maxSamplerAnisotropy : 1.0f};
        // Hardware first; software only when nothing else qualifies.
        if (!best || (best->info().software && !software)) best = std::move(adapter);
    }
    // Every skipped device adds to `rejected`, so an empty string here means no device was
    // enumerated at all.
    if (!best)
        return std::unexpected(
            Error{NoAdapter{rejected.empty() ? std::string{"no Vulkan device found"} : rejected}});
    // A software adapter can only be chosen when the caller allowed it, and then it is chosen only
    // because no hardware device qualified; the warning reports that.
    if (best->info().software)
        base::logger("quorvel_gpu::instance")
            ->warn("no hardware GPU adapter found; drawing with the software driver {}",
                   best->info().name);
    return std::move(*best);
}

}  // namespace quorvel::gpu

/*
 * Turns the layer's texture-format, compare-function and view-dimension enums into Vulkan values,
 * per-texel byte sizes and lowercase names. Each function is a switch with one case per
 * enumerator, followed by a fallback return that runs only for a value outside the listed
 * enumerators.
 */
#include "gpu/detail/state.h"

namespace quorvel::gpu {

// Bytes of one texel, found by summing the channels: Rgba16Float has four 2-byte channels, giving
// 8, and Depth32Float is one 4-byte channel.
std::uint32_t texel_size(TextureFormat format) {
    switch (format) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::Rg8Unorm: return 2;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::R32Float:
    case TextureFormat::Depth32Float: return 4;
    case TextureFormat::Rgba16Float: return 8;
    }
    // Reached only by a value that no case names; it is then treated as a 4-byte format.
    return 4;
}

namespace detail {

// The Vulkan format whose channel order and type match the layer's format, so that Bgra8Unorm
// keeps its blue-first layout.
VkFormat to_vulkan(TextureFormat format) {
    switch (format) {
    case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rg8Unorm: return VK_FORMAT_R8G8_UNORM;
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
    }
    // Only a value outside the enum lands here and gets the undefined format.
    return VK_FORMAT_UNDEFINED;
}

// Lowercase name for each format, with "unknown" for any value the switch does not list.
std::string_view format_name(TextureFormat format) {
    switch (format) {
    case TextureFormat::R8Unorm: return "r8unorm";
    case TextureFormat::Rg8Unorm: return "rg8unorm";
    case TextureFormat::Rgba8Unorm: return "rgba8unorm";
    case TextureFormat::Bgra8Unorm: return "bgra8unorm";
    case TextureFormat::R32Float: return "r32float";
    case TextureFormat::Rgba16Float: return "rgba16float";
    case TextureFormat::Depth32Float: return "depth32float";
    }
    return "unknown";
}

VkCompareOp to_vulkan(CompareFunction compare) {
    switch (compare) {
    case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always: return VK_COMPARE_OP_ALWAYS;
    }
    // A value outside the enum compares as Always.
    return VK_COMPARE_OP_ALWAYS;
}

VkImageViewType to_vulkan(TextureViewDimension dimension) {
    switch (dimension) {
    case TextureViewDimension::D2: return VK_IMAGE_VIEW_TYPE_2D;
    case TextureViewDimension::D2Array: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case TextureViewDimension::Cube: return VK_IMAGE_VIEW_TYPE_CUBE;
    case TextureViewDimension::CubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    case TextureViewDimension::D3: return VK_IMAGE_VIEW_TYPE_3D;
    }
    // A value outside the enum falls back to a plain 2D view.
    return VK_IMAGE_VIEW_TYPE_2D;
}

}  // namespace detail
}  // namespace quorvel::gpu

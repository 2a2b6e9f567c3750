/*
 * Creates the GPU resources (buffers, textures and their views, samplers, bind group layouts, bind
 * groups, pipeline layouts, shader modules and query sets) on Vulkan, each as a record built with
 * std::make_shared and wrapped in a handle by Access::make. Invalid input is usually passed to
 * device.report and creation goes on with clamped values, while a failing Vulkan create call
 * returns an Error built by detail::failed. Buffers take memory from device.memory and are cleared
 * either in place or by a fill recorded into device.writes() before the next submit. Buffer
 * mapping queues a ticketed MapRequest on device.maps, which mapped_range and unmap read and
 * invalidate. Bind groups and pipeline layouts store the records of the layouts, buffers, samplers
 * and views they were built from.
 */
#include "gpu/resources.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/try.h"
#include "gpu/detail/state.h"
#include "gpu/device.h"

namespace quorvel::gpu {

namespace {

using detail::Access;
using detail::DeviceState;

// Turns a Vulkan handle into the 64-bit integer that device.name takes when it attaches a debug
// name to an object.
std::uint64_t handle_of(auto handle) { return reinterpret_cast<std::uint64_t>(handle); }

// An empty label is only reported. Creation still goes on, so every create_* call below still
// returns a usable object without a label.
void check_label(const DeviceState& device, std::string_view label, std::string_view kind) {
    if (label.empty()) device.report(fmt::format("a {} was created without a label", kind));
}

// Each API usage flag adds the Vulkan bits its copies or bindings need. QueryResolve adds both
// transfer bits, and MapRead adds transfer-dst because a readback buffer is filled by a copy. For
// example, MapRead | CopyDst gives only VK_BUFFER_USAGE_TRANSFER_DST_BIT. Flags with no Vulkan
// counterpart add nothing.
VkBufferUsageFlags to_vulkan(BufferUsage usage) {
    VkBufferUsageFlags out = 0;
    if (has(usage, BufferUsage::CopySrc) || has(usage, BufferUsage::QueryResolve))
        out |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (has(usage, BufferUsage::CopyDst) || has(usage, BufferUsage::MapRead))
        out |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (has(usage, BufferUsage::QueryResolve)) out |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (has(usage, BufferUsage::Index)) out |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (has(usage, BufferUsage::Vertex)) out |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (has(usage, BufferUsage::Uniform)) out |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (has(usage, BufferUsage::Storage)) out |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    return out;
}

// RenderAttachment is not mapped here, because its bit depends on the format. create_texture adds
// the color or depth attachment bit itself.
VkImageUsageFlags to_vulkan(TextureUsage usage) {
    VkImageUsageFlags out = 0;
    if (has(usage, TextureUsage::CopySrc)) out |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (has(usage, TextureUsage::CopyDst)) out |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (has(usage, TextureUsage::TextureBinding)) out |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (has(usage, TextureUsage::StorageBinding)) out |= VK_IMAGE_USAGE_STORAGE_BIT;
    return out;
}

// Values outside the three listed cases fall through the switch and become clamp-to-edge.
VkSamplerAddressMode to_vulkan(AddressMode mode) {
    switch (mode) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    }
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

// Any mode other than Linear gives nearest filtering.
VkFilter to_vulkan(FilterMode mode) {
    return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

VkShaderStageFlags to_vulkan(ShaderStage stages) {
    VkShaderStageFlags out = 0;
    if (has(stages, ShaderStage::Vertex)) out |= VK_SHADER_STAGE_VERTEX_BIT;
    if (has(stages, ShaderStage::Fragment)) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (has(stages, ShaderStage::Compute)) out |= VK_SHADER_STAGE_COMPUTE_BIT;
    return out;
}

// Which alternative of the entry's variant is held decides the descriptor kind. A buffer layout
// becomes a uniform buffer only for BufferBindingType::Uniform, and every other buffer type
// becomes a storage buffer. Any alternative other than buffer, sampler or texture is treated as a
// storage image.
VkDescriptorType descriptor_type(const BindGroupLayoutEntry& entry) {
    return std::visit(
        [](const auto& type) -> VkDescriptorType {
            using T = std::decay_t<decltype(type)>;
            if constexpr (std::is_same_v<T, BufferBindingLayout>)
                return type.type == BufferBindingType::Uniform
                           ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                           : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            else if constexpr (std::is_same_v<T, SamplerBindingLayout>)
                return VK_DESCRIPTOR_TYPE_SAMPLER;
            else if constexpr (std::is_same_v<T, TextureBindingLayout>)
                return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            else
                return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        },
        entry.type);
}

// Queries what the buffer needs, takes memory from the device allocator, then binds it. Allocator
// errors return early through QUORVEL_TRY. If the bind fails, the allocation is handed back before
// the error is returned, so a failed bind keeps no memory.
std::expected<detail::Allocation, Error> bind_buffer_memory(DeviceState& device, VkBuffer buffer,
                                                            detail::MemoryUse use,
                                                            std::string_view what) {
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(device.device, buffer, &needs);
    auto allocation = QUORVEL_TRY(device.memory->allocate(needs, use, false, what));
    if (const VkResult result =
            vkBindBufferMemory(device.device, buffer, allocation.memory, allocation.offset);
        result != VK_SUCCESS) {
        device.memory->free(allocation);
        return detail::failed("vkBindBufferMemory", result);
    }
    return allocation;
}

}  // namespace

// ---- buffers --------------------------------------------------------------------------------

std::uint64_t Buffer::size() const { return m_record->size; }
BufferUsage Buffer::usage() const { return m_record->usage; }

// Any rule that fails is reported and then done runs with Aborted, which is the last line of this
// method. Only the success branch queues a request, and it returns before that callback. The
// checks run in order (usage, then state, then range), so only the first failure is reported.
void Buffer::map_async(MapMode, std::uint64_t offset, std::uint64_t size, MapCallback done) {
    auto& record = *m_record;
    auto& device = *record.device;
    // whole_size means the rest of the buffer: on a 256-byte buffer at offset 64 it becomes 192.
    // An offset past the end gives 0, and the range check below then rejects that offset.
    if (size == whole_size) size = offset <= record.size ? record.size - offset : 0;
    if (!has(record.usage, BufferUsage::MapRead))
        device.report(fmt::format("buffer \"{}\" mapped without the map-read usage", record.label));
    else if (record.map_state != detail::MapState::Unmapped)
        device.report(fmt::format("buffer \"{}\" mapped twice", record.label));
    else if (offset > record.size || size > record.size - offset)
        device.report(fmt::format("buffer \"{}\" mapped past its end", record.label));
    else {
        // The buffer stays Pending until the request on device.maps is handled. A second map_async
        // is refused until unmap, and mapped_range accepts only the Mapped state.
        record.map_state = detail::MapState::Pending;
        record.map_offset = offset;
        record.map_size = size;
        // The mapping waits for everything submitted so far and for the submission of every
        // command already recorded into this buffer (queue writes included), so that a copy
        // recorded before the request is what the mapping reads.
        detail::MapRequest request{.buffer = m_record,
                                   .ticket = ++record.map_ticket,
                                   .serial = device.last_submitted,
                                   .done = std::move(done)};
        // Only encoders still recording that kept this buffer are awaited. Encoders that never
        // touched the buffer do not delay the mapping.
        for (const auto* encoder : device.recording)
            if (encoder->kept.contains(m_record.get())) request.awaited.push_back(encoder);
        device.maps.push_back(std::move(request));
        return;
    }
    if (done) done(MapStatus::Aborted);
}

// Offsets are measured from the start of the buffer, not from the mapping, and must fall inside
// [map_offset, map_offset + map_size]. For example, after mapping offset 64 size 192, a request at
// offset 128 with whole_size yields 128 bytes. Any failure is reported and returns an empty span.
std::span<const std::byte> Buffer::mapped_range(std::uint64_t offset, std::uint64_t size) const {
    const auto& record = *m_record;
    if (size == whole_size) size = offset <= record.map_offset + record.map_size
                                       ? record.map_offset + record.map_size - offset
                                       : 0;
    if (record.map_state != detail::MapState::Mapped || offset < record.map_offset ||
        offset > record.map_offset + record.map_size ||
        size > record.map_offset + record.map_size - offset) {
        record.device->report(
            fmt::format("buffer \"{}\": range read outside its mapping", record.label));
        return {};
    }
    // allocation.mapped points at the start of the buffer, so the absolute offset indexes it
    // directly.
    return {record.allocation.mapped + offset, static_cast<std::size_t>(size)};
}

// Unmapping is not checked. It works from any state, including Pending, and any span from
// mapped_range must not be used afterwards.
void Buffer::unmap() {
    m_record->map_state = detail::MapState::Unmapped;
    ++m_record->map_ticket;  // a request still pending ends as aborted
}

// Breaking the map-read rule is only reported, and the buffer is still created with the given
// usage. Memory comes from the Readback pool for MapRead buffers and from GpuOnly otherwise. The
// contents are always zeroed before the handle is returned.
std::expected<Buffer, Error> Device::create_buffer(const BufferDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "buffer");
    // The usage is masked with everything except MapRead and CopyDst. Any bit left over means
    // map-read was combined with something else, for example MapRead | Uniform.
    if (has(descriptor.usage, BufferUsage::MapRead) &&
        (static_cast<std::uint32_t>(descriptor.usage) &
         ~static_cast<std::uint32_t>(BufferUsage::MapRead | BufferUsage::CopyDst)) != 0)
        device.report(fmt::format("buffer \"{}\": map-read combines only with copy-dst",
                                  descriptor.label));
    auto record = std::make_shared<detail::BufferRecord>(m_state, descriptor.label);
    record->size = descriptor.size;
    record->usage = descriptor.usage;
    // Vulkan has no empty buffers; whole words let a fill clear every byte. Every buffer may be
    // a transfer destination, for that fill.
    const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                  .size = std::max<std::uint64_t>((descriptor.size + 3) & ~3ull, 4),
                                  .usage = to_vulkan(descriptor.usage) |
                                           VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                  .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    // An early return here drops the only reference to the new record, and with it the partly
    // built buffer.
    if (const VkResult result = vkCreateBuffer(device.device, &info, nullptr, &record->buffer);
        result != VK_SUCCESS)
        return detail::failed("vkCreateBuffer", result);
    device.name(VK_OBJECT_TYPE_BUFFER, handle_of(record->buffer), descriptor.label);
    const auto use = has(descriptor.usage, BufferUsage::MapRead) ? detail::MemoryUse::Readback
                                                                 : detail::MemoryUse::GpuOnly;
    record->allocation =
        QUORVEL_TRY(bind_buffer_memory(device, record->buffer, use, descriptor.label));
    // Sub-allocated memory holds whatever its last user left. Nothing can use a new buffer yet,
    // so memory the CPU sees is cleared in place, other memory before the next submit.
    if (record->allocation.mapped) {
        // Clears info.size bytes, not descriptor.size, so the padding words are zero too.
        std::memset(record->allocation.mapped, 0, info.size);
    } else {
        // The record is registered with the pending write batch and a barrier is recorded before
        // the fill. VK_WHOLE_SIZE then covers the padded size, which is a multiple of 4, so no
        // trailing bytes are left uncleared.
        auto& writes = device.writes();
        writes.write(record);
        writes.barrier({});
        vkCmdFillBuffer(writes.commands, record->buffer, 0, VK_WHOLE_SIZE, 0);
    }
    return Access::make<Buffer>(std::move(record));
}

// CopyDst is added so the staged path below can copy into the buffer. Afterwards the record's
// usage is set back to the caller's flags, so bind group and mapping checks see only what was
// asked for. The check in create_buffer sees the widened flags, so MapRead with no other flags
// passes it.
std::expected<Buffer, Error> Device::create_buffer_init(const BufferInitDescriptor& descriptor) {
    auto buffer = QUORVEL_TRY(create_buffer({.label = descriptor.label,
                                             .size = descriptor.contents.size(),
                                             .usage = descriptor.usage | BufferUsage::CopyDst}));
    // Nothing can use a new buffer yet, so memory the CPU sees is written in place; other
    // memory is filled through staging before the next submit.
    const auto& record = Access::record(buffer);
    record->usage = descriptor.usage;
    // Empty contents leave the buffer as create_buffer cleared it.
    if (descriptor.contents.empty()) return buffer;
    // Only contents.size() bytes are copied, so padding up to the next word keeps the zeros
    // written by create_buffer.
    if (record->allocation.mapped)
        std::memcpy(record->allocation.mapped, descriptor.contents.data(),
                    descriptor.contents.size());
    else
        detail::stage_buffer_write(*m_state, record, 0, descriptor.contents);
    return buffer;
}

// ---- textures -------------------------------------------------------------------------------

namespace detail {

// Depth32Float is the only depth format here, and every other format is treated as color.
VkImageAspectFlags TextureRecord::aspect() const {
    return format == TextureFormat::Depth32Float ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                 : VK_IMAGE_ASPECT_COLOR_BIT;
}
// Each level halves the size by shifting and never drops below 1. For example, width 100 gives 12
// at mip 3 and 1 at mip 7, where the shift alone would give 0.
std::uint32_t TextureRecord::mip_width(std::uint32_t mip) const {
    return std::max(size.width >> mip, 1u);
}
std::uint32_t TextureRecord::mip_height(std::uint32_t mip) const {
    return std::max(size.height >> mip, 1u);
}
// Only 3-D textures shrink in depth. For 2-D textures this field counts array layers, which stay
// the same at every level, so the per-level depth is 1.
std::uint32_t TextureRecord::mip_depth(std::uint32_t mip) const {
    return dimension == TextureDimension::D3 ? std::max(size.depth_or_array_layers >> mip, 1u)
                                             : 1u;
}
// The z axis is checked against the mip's depth for 3-D textures and against the layer count
// otherwise. Each axis first checks origin <= extent so the subtraction cannot wrap. For example,
// with a 64-wide texture at mip 1 (32 wide), origin.x 30 with width 2 fits, but width 3 does not.
bool TextureRecord::contains(std::uint32_t mip, const Origin3d& origin,
                             const Extent3d& region) const {
    if (mip >= mips) return false;
    const std::uint32_t depth = dimension == TextureDimension::D3 ? mip_depth(mip) : layers;
    return origin.x <= mip_width(mip) && region.width <= mip_width(mip) - origin.x &&
           origin.y <= mip_height(mip) && region.height <= mip_height(mip) - origin.y &&
           origin.z <= depth && region.depth_or_array_layers <= depth - origin.z;
}

// Gives the bytes from the copy's start to the end of its last texel: full image strides for all
// images but the last, full row strides for all rows but the last, and a tight last row. For
// example, a 4x4x2 region with bytes_per_row 256, rows_per_image 4 and texel 4 gives 256*4*1 +
// 256*3 + 16 = 1808.
std::uint64_t linear_copy_bytes(const Extent3d& size, std::uint32_t bytes_per_row,
                                std::uint32_t rows_per_image, std::uint32_t texel) {
    // Any zero dimension returns 0, before the "- 1" terms could wrap around.
    if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return 0;
    return std::uint64_t{bytes_per_row} * rows_per_image * (size.depth_or_array_layers - 1) +
           std::uint64_t{bytes_per_row} * (size.height - 1) + std::uint64_t{size.width} * texel;
}

}  // namespace detail

Extent3d Texture::size() const { return m_record->size; }
TextureFormat Texture::format() const { return m_record->format; }
std::uint32_t Texture::mip_level_count() const { return m_record->mips; }
TextureDimension Texture::dimension() const { return m_record->dimension; }

// Bad sizes, bad mip counts and 3-D depth textures are only reported, and the image is still
// created. Zero extents and mip or layer counts are raised to 1, so Vulkan still gets valid
// values.
std::expected<Texture, Error> Device::create_texture(const TextureDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "texture");
    const auto& size = descriptor.size;
    const bool is_3d = descriptor.dimension == TextureDimension::D3;
    const std::uint32_t largest = std::max({size.width, size.height,
                                            is_3d ? size.depth_or_array_layers : 1u});
    // full_chain counts the levels down to 1x1. For example, largest 100 halves to 50, 25, 12, 6,
    // 3 and 1, giving 7 levels, and 7 is the most mip_level_count may ask for.
    std::uint32_t full_chain = 1;
    while ((largest >> full_chain) > 0) ++full_chain;
    if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0 ||
        descriptor.mip_level_count == 0 || descriptor.mip_level_count > full_chain)
        device.report(fmt::format("texture \"{}\" has size {}x{}x{} with {} mip levels",
                                  descriptor.label, size.width, size.height,
                                  size.depth_or_array_layers, descriptor.mip_level_count));
    const bool depth = descriptor.format == TextureFormat::Depth32Float;
    if (is_3d && depth)
        device.report(fmt::format("texture \"{}\": depth textures are 2-D", descriptor.label));

    auto record = std::make_shared<detail::TextureRecord>(m_state, descriptor.label);
    record->size = size;
    record->mips = std::max(descriptor.mip_level_count, 1u);
    // A 3-D texture has one array layer, and its depth goes into the image extent instead.
    record->layers = is_3d ? 1 : std::max(size.depth_or_array_layers, 1u);
    record->dimension = descriptor.dimension;
    record->format = descriptor.format;
    record->usage = descriptor.usage;
    // One layout is tracked per mip and layer, all starting undefined to match initialLayout. For
    // example, 4 mips and 6 layers give 24 entries.
    record->layouts.assign(std::size_t{record->mips} * record->layers, VK_IMAGE_LAYOUT_UNDEFINED);

    VkImageUsageFlags usage = to_vulkan(descriptor.usage);
    if (has(descriptor.usage, TextureUsage::RenderAttachment))
        usage |= depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                       : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // A 2-D texture is cube-compatible when it is square and its layer count is a positive
    // multiple of 6. For example, 6 or 12 layers qualify, but 8 do not.
    VkImageCreateFlags flags = 0;
    // Square layered textures may be viewed as cubes.
    if (!is_3d && size.width == size.height && record->layers >= 6 && record->layers % 6 == 0)
        flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    const VkImageCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .flags = flags,
        .imageType = is_3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D,
        .format = detail::to_vulkan(descriptor.format),
        .extent = {std::max(size.width, 1u), std::max(size.height, 1u),
                   is_3d ? std::max(size.depth_or_array_layers, 1u) : 1u},
        .mipLevels = record->mips,
        .arrayLayers = record->layers,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = usage,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    if (const VkResult result = vkCreateImage(device.device, &info, nullptr, &record->image);
        result != VK_SUCCESS)
        return detail::failed("vkCreateImage", result);
    device.name(VK_OBJECT_TYPE_IMAGE, handle_of(record->image), descriptor.label);
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(device.device, record->image, &needs);
    // Images allocate from GpuOnly memory with true in the flag that bind_buffer_memory passes as
    // false.
    record->allocation = QUORVEL_TRY(
        device.memory->allocate(needs, detail::MemoryUse::GpuOnly, true, descriptor.label));
    if (const VkResult result = vkBindImageMemory(device.device, record->image,
                                                  record->allocation.memory,
                                                  record->allocation.offset);
        result != VK_SUCCESS)
        return detail::failed("vkBindImageMemory", result);
    return Access::make<Texture>(std::move(record));
}

// Data is read layer by layer, and within each layer from mip 0 down, with every level tightly
// packed. For example, a 4x4, 3-mip, single-layer texture with a 4-byte texel needs 64 + 16 + 4 =
// 84 bytes. Short data is reported and the texture is returned with only the levels before the
// shortfall written.
std::expected<Texture, Error> Device::create_texture_with_data(
    const TextureDescriptor& descriptor, std::span<const std::byte> data) {
    auto with_copy = descriptor;
    with_copy.usage = descriptor.usage | TextureUsage::CopyDst;
    auto texture = QUORVEL_TRY(create_texture(with_copy));
    const auto& record = *Access::record(texture);
    const std::uint32_t texel = texel_size(descriptor.format);
    std::uint64_t offset = 0;
    // For 3-D textures record.layers is 1, so there is one pass whose levels carry their own depth
    // through mip_depth.
    for (std::uint32_t layer = 0; layer < record.layers; ++layer) {
        for (std::uint32_t mip = 0; mip < record.mips; ++mip) {
            const Extent3d extent{record.mip_width(mip), record.mip_height(mip),
                                  record.mip_depth(mip)};
            const std::uint64_t bytes = std::uint64_t{extent.width} * texel * extent.height *
                                        extent.depth_or_array_layers;
            // This is written as a subtraction after the offset check, so a large level size
            // cannot wrap offset + bytes.
            if (offset > data.size() || bytes > data.size() - offset) {
                m_state->report(fmt::format("texture \"{}\": initial data holds {} bytes, "
                                            "fewer than its levels need",
                                            descriptor.label, data.size()));
                return texture;
            }
            // Each level goes through the queue's write_texture with rows packed at width * texel.
            // The layer is selected by origin.z.
            m_queue.write_texture({.texture = &texture, .mip_level = mip, .origin = {0, 0, layer}},
                                  data.subspan(offset, bytes),
                                  {.offset = 0, .bytes_per_row = extent.width * texel,
                                   .rows_per_image = extent.height},
                                  extent);
            offset += bytes;
        }
    }
    return texture;
}

// A count of 0 means "the rest from the base". A base past the end yields 0, which then fails the
// fit check. A view that does not fit or has the wrong shape is reported and returned without
// calling vkCreateImageView.
TextureView Texture::create_view(const TextureViewDescriptor& descriptor) const {
    const auto& texture = m_record;
    auto& device = *texture->device;
    const bool is_3d = texture->dimension == TextureDimension::D3;
    auto record = std::make_shared<detail::TextureViewRecord>(texture->device, descriptor.label);
    record->texture = texture;
    record->base_mip = descriptor.base_mip_level;
    record->mip_count = descriptor.mip_level_count ? descriptor.mip_level_count
                        : descriptor.base_mip_level < texture->mips
                            ? texture->mips - descriptor.base_mip_level
                            : 0;
    record->base_layer = descriptor.base_array_layer;
    record->layer_count = descriptor.array_layer_count ? descriptor.array_layer_count
                          : descriptor.base_array_layer < texture->layers
                              ? texture->layers - descriptor.base_array_layer
                              : 0;
    // Without an explicit dimension, a 3-D texture gives D3, more than one layer gives D2Array,
    // and one layer gives D2. For example, 6 layers with base 2 and count 0 gives 4 layers and
    // D2Array.
    record->dimension = descriptor.dimension.value_or(
        is_3d ? TextureViewDimension::D3
              : (record->layer_count > 1 ? TextureViewDimension::D2Array
                                         : TextureViewDimension::D2));
    const bool fits = record->mip_count > 0 && record->layer_count > 0 &&
                      record->base_mip + record->mip_count <= texture->mips &&
                      record->base_layer + record->layer_count <= texture->layers;
    const auto d = record->dimension;
    // D3 views are allowed on 3-D textures only. D2 needs exactly one layer, Cube exactly six, and
    // CubeArray a multiple of six.
    const bool shape_ok =
        (d == TextureViewDimension::D3) == is_3d &&
        (d != TextureViewDimension::D2 || record->layer_count == 1) &&
        (d != TextureViewDimension::Cube || record->layer_count == 6) &&
        (d != TextureViewDimension::CubeArray || record->layer_count % 6 == 0);
    if (!fits || !shape_ok) {
        device.report(fmt::format("view \"{}\" of texture \"{}\" does not fit it",
                                  descriptor.label, texture->label));
        return Access::make<TextureView>(std::move(record));
    }
    const VkImageViewCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = texture->image,
        .viewType = detail::to_vulkan(record->dimension),
        .format = detail::to_vulkan(texture->format),
        .subresourceRange = {texture->aspect(), record->base_mip, record->mip_count,
                             record->base_layer, record->layer_count}};
    // create_view returns a plain TextureView, not an expected, so a Vulkan failure here can only
    // be reported. The view is still named and returned.
    if (const VkResult result = vkCreateImageView(device.device, &info, nullptr, &record->view);
        result != VK_SUCCESS)
        device.report(fmt::format("vkCreateImageView failed for \"{}\": {}", descriptor.label,
                                  result_name(result)));
    device.name(VK_OBJECT_TYPE_IMAGE_VIEW, handle_of(record->view), descriptor.label);
    return Access::make<TextureView>(std::move(record));
}

// ---- samplers, layouts, bind groups ----------------------------------------------------------

std::expected<Sampler, Error> Device::create_sampler(const SamplerDescriptor& descriptor) {
    // Anisotropy is turned on only when more than 1 is requested and the device has the feature,
    // and it is capped at the device limit. For example, a request of 16 with a limit of 8 gives
    // 8. Without a compare function, comparison is disabled and Always fills the op field.
    auto& device = *m_state;
    check_label(device, descriptor.label, "sampler");
    const bool anisotropic = descriptor.max_anisotropy > 1 && device.features.sampler_anisotropy;
    const VkSamplerCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = to_vulkan(descriptor.mag_filter),
        .minFilter = to_vulkan(descriptor.min_filter),
        .mipmapMode = descriptor.mipmap_filter == FilterMode::Linear
                          ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                          : VK_SAMPLER_MIPMAP_MODE_NEAREST,
        .addressModeU = to_vulkan(descriptor.address_mode_u),
        .addressModeV = to_vulkan(descriptor.address_mode_v),
        .addressModeW = to_vulkan(descriptor.address_mode_w),
        .anisotropyEnable = anisotropic ? VK_TRUE : VK_FALSE,
        .maxAnisotropy = anisotropic ? std::min<float>(descriptor.max_anisotropy,
                                                       device.limits.max_sampler_anisotropy)
                                     : 1.0f,
        .compareEnable = descriptor.compare ? VK_TRUE : VK_FALSE,
        .compareOp = detail::to_vulkan(descriptor.compare.value_or(CompareFunction::Always)),
        .minLod = descriptor.lod_min_clamp,
        .maxLod = descriptor.lod_max_clamp,
        .borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK};
    auto record = std::make_shared<detail::SamplerRecord>(m_state, descriptor.label);
    if (const VkResult result = vkCreateSampler(device.device, &info, nullptr, &record->sampler);
        result != VK_SUCCESS)
        return detail::failed("vkCreateSampler", result);
    device.name(VK_OBJECT_TYPE_SAMPLER, handle_of(record->sampler), descriptor.label);
    return Access::make<Sampler>(std::move(record));
}

// Each entry becomes one Vulkan binding with a descriptor count of 1. The entries are also copied
// into the record, because create_bind_group looks them up by binding number.
std::expected<BindGroupLayout, Error> Device::create_bind_group_layout(
    const BindGroupLayoutDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "bind group layout");
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& entry : descriptor.entries)
        bindings.push_back({.binding = entry.binding,
                            .descriptorType = descriptor_type(entry),
                            .descriptorCount = 1,
                            .stageFlags = to_vulkan(entry.visibility)});
    const VkDescriptorSetLayoutCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = static_cast<std::uint32_t>(bindings.size()),
        .pBindings = bindings.data()};
    auto record = std::make_shared<detail::BindGroupLayoutRecord>(m_state, descriptor.label);
    record->entries = descriptor.entries;
    if (const VkResult result =
            vkCreateDescriptorSetLayout(device.device, &info, nullptr, &record->layout);
        result != VK_SUCCESS)
        return detail::failed("vkCreateDescriptorSetLayout", result);
    device.name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, handle_of(record->layout), descriptor.label);
    return Access::make<BindGroupLayout>(std::move(record));
}

// A missing layout is reported and an empty record is returned, with no pool or set. Otherwise the
// group checks each entry against its layout and writes the valid ones in one
// vkUpdateDescriptorSets call.
std::expected<BindGroup, Error> Device::create_bind_group(const BindGroupDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "bind group");
    auto record = std::make_shared<detail::BindGroupRecord>(m_state, descriptor.label);
    if (!descriptor.layout) {
        device.report(fmt::format("bind group \"{}\" has no layout", descriptor.label));
        return Access::make<BindGroup>(std::move(record));
    }
    record->layout = Access::record(*descriptor.layout);
    const auto& layout_entries = record->layout->entries;

    // One pool per group, sized exactly: bind groups are made at load time, not per frame.
    std::vector<VkDescriptorPoolSize> sizes;
    // Counts the descriptors needed of each type. For example, two uniform buffers and a sampler
    // give {uniform: 2, sampler: 1}.
    for (const auto& entry : layout_entries) {
        const auto type = descriptor_type(entry);
        auto it = std::find_if(sizes.begin(), sizes.end(),
                               [&](const auto& s) { return s.type == type; });
        if (it == sizes.end()) sizes.push_back({type, 1});
        else ++it->descriptorCount;
    }
    const VkDescriptorPoolCreateInfo pool_info{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .maxSets = 1,
        .poolSizeCount = static_cast<std::uint32_t>(sizes.size()),
        .pPoolSizes = sizes.data()};
    if (!sizes.empty()) {
        if (const VkResult result =
                vkCreateDescriptorPool(device.device, &pool_info, nullptr, &record->pool);
            result != VK_SUCCESS)
            return detail::failed("vkCreateDescriptorPool", result);
    } else {
        // An empty layout still gets a pool with one uniform-buffer slot, so there is a pool to
        // allocate its set from.
        const VkDescriptorPoolSize one{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
        auto info = pool_info;
        info.poolSizeCount = 1;
        info.pPoolSizes = &one;
        if (const VkResult result =
                vkCreateDescriptorPool(device.device, &info, nullptr, &record->pool);
            result != VK_SUCCESS)
            return detail::failed("vkCreateDescriptorPool", result);
    }
    const VkDescriptorSetAllocateInfo set_info{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .descriptorPool = record->pool,
        .descriptorSetCount = 1,
        .pSetLayouts = &record->layout->layout};
    if (const VkResult result = vkAllocateDescriptorSets(device.device, &set_info, &record->set);
        result != VK_SUCCESS)
        return detail::failed("vkAllocateDescriptorSets", result);
    device.name(VK_OBJECT_TYPE_DESCRIPTOR_SET, handle_of(record->set), descriptor.label);

    // A count mismatch is only reported. Each entry is still matched to the layout by its binding
    // number, so extra entries are skipped one by one and missing ones stay unwritten.
    if (descriptor.entries.size() != layout_entries.size())
        device.report(fmt::format("bind group \"{}\" has {} entries, its layout {}",
                                  descriptor.label, descriptor.entries.size(),
                                  layout_entries.size()));
    // Both vectors reserve one slot per entry, and each entry adds at most one item. They
    // therefore never reallocate, and the pointers taken with back() stay valid until
    // vkUpdateDescriptorSets reads them.
    std::vector<VkDescriptorBufferInfo> buffer_infos;
    std::vector<VkDescriptorImageInfo> image_infos;
    buffer_infos.reserve(descriptor.entries.size());
    image_infos.reserve(descriptor.entries.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (const auto& entry : descriptor.entries) {
        const auto layout_entry =
            std::find_if(layout_entries.begin(), layout_entries.end(),
                         [&](const auto& e) { return e.binding == entry.binding; });
        if (layout_entry == layout_entries.end()) {
            device.report(fmt::format("bind group \"{}\": binding {} is not in its layout",
                                      descriptor.label, entry.binding));
            continue;
        }
        VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                   .dstSet = record->set,
                                   .dstBinding = entry.binding,
                                   .descriptorCount = 1,
                                   .descriptorType = descriptor_type(*layout_entry)};
        const auto mismatch = [&] {
            device.report(fmt::format("bind group \"{}\": binding {} does not match its layout",
                                      descriptor.label, entry.binding));
        };
        // A buffer entry needs a buffer layout and a buffer whose usage matches the descriptor
        // (Uniform or Storage). Its range must also lie within the requested size. For example, a
        // 1024-byte buffer at offset 256 with whole_size binds 768 bytes.
        if (const auto* binding = std::get_if<BufferBinding>(&entry.resource)) {
            if (!binding->buffer || !std::holds_alternative<BufferBindingLayout>(layout_entry->type)) {
                mismatch();
                continue;
            }
            const auto& buffer = Access::record(*binding->buffer);
            const bool uniform = write.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            if (!has(buffer->usage, uniform ? BufferUsage::Uniform : BufferUsage::Storage) ||
                binding->offset > buffer->size ||
                (binding->size != whole_size && binding->size > buffer->size - binding->offset)) {
                mismatch();
                continue;
            }
            const std::uint64_t range = binding->size == whole_size
                                            ? buffer->size - binding->offset
                                            : binding->size;
            buffer_infos.push_back({buffer->buffer, binding->offset, range});
            write.pBufferInfo = &buffer_infos.back();
            record->buffers.push_back(buffer);
        } else if (const auto* sampler = std::get_if<const Sampler*>(&entry.resource)) {
            if (!*sampler || write.descriptorType != VK_DESCRIPTOR_TYPE_SAMPLER) {
                mismatch();
                continue;
            }
            const auto& sampler_record = Access::record(**sampler);
            image_infos.push_back({sampler_record->sampler, VK_NULL_HANDLE,
                                   VK_IMAGE_LAYOUT_UNDEFINED});
            write.pImageInfo = &image_infos.back();
            record->samplers.push_back(sampler_record);
        } else {
            // A storage image is written in GENERAL layout. A sampled image takes its layout from
            // detail::sampled_layout for this view. The usage checked is StorageBinding or
            // TextureBinding to match.
            const auto* view = std::get<const TextureView*>(entry.resource);
            const bool storage = write.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
            if (!view || (!storage && write.descriptorType != VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE)) {
                mismatch();
                continue;
            }
            const auto& view_record = Access::record(*view);
            const auto usage = view_record->texture->usage;
            if (!has(usage, storage ? TextureUsage::StorageBinding : TextureUsage::TextureBinding)) {
                mismatch();
                continue;
            }
            image_infos.push_back({VK_NULL_HANDLE, view_record->view,
                                   storage ? VK_IMAGE_LAYOUT_GENERAL
                                           : detail::sampled_layout(*view_record)});
            write.pImageInfo = &image_infos.back();
            (storage ? record->storage_views : record->sampled_views).push_back(view_record);
        }
        writes.push_back(write);
    }
    // Entries rejected above were never pushed, so their bindings stay unwritten in the set.
    vkUpdateDescriptorSets(device.device, static_cast<std::uint32_t>(writes.size()), writes.data(),
                           0, nullptr);
    return Access::make<BindGroup>(std::move(record));
}

// More than four groups is only reported, and the layout is still built. A null group is reported
// and the record is returned without a Vulkan layout. Each group's record is kept, in order,
// alongside its set layout.
std::expected<PipelineLayout, Error> Device::create_pipeline_layout(
    const PipelineLayoutDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "pipeline layout");
    auto record = std::make_shared<detail::PipelineLayoutRecord>(m_state, descriptor.label);
    if (descriptor.bind_group_layouts.size() > 4)
        device.report(fmt::format("pipeline layout \"{}\" has more than 4 bind groups",
                                  descriptor.label));
    std::vector<VkDescriptorSetLayout> layouts;
    for (const auto* layout : descriptor.bind_group_layouts) {
        if (!layout) {
            device.report(fmt::format("pipeline layout \"{}\" lacks a group", descriptor.label));
            return Access::make<PipelineLayout>(std::move(record));
        }
        record->groups.push_back(Access::record(*layout));
        layouts.push_back(record->groups.back()->layout);
    }
    const VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                          .setLayoutCount =
                                              static_cast<std::uint32_t>(layouts.size()),
                                          .pSetLayouts = layouts.data()};
    if (const VkResult result =
            vkCreatePipelineLayout(device.device, &info, nullptr, &record->layout);
        result != VK_SUCCESS)
        return detail::failed("vkCreatePipelineLayout", result);
    device.name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, handle_of(record->layout), descriptor.label);
    return Access::make<PipelineLayout>(std::move(record));
}

// codeSize is in bytes, hence size_bytes() rather than the element count.
std::expected<ShaderModule, Error> Device::create_shader_module(
    const ShaderModuleDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "shader module");
    const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                        .codeSize = descriptor.spirv.size_bytes(),
                                        .pCode = descriptor.spirv.data()};
    auto record = std::make_shared<detail::ShaderModuleRecord>(m_state, descriptor.label);
    if (const VkResult result = vkCreateShaderModule(device.device, &info, nullptr, &record->module);
        result != VK_SUCCESS)
        return detail::failed("vkCreateShaderModule", result);
    device.name(VK_OBJECT_TYPE_SHADER_MODULE, handle_of(record->module), descriptor.label);
    return Access::make<ShaderModule>(std::move(record));
}

// Only occlusion queries are created. A count of 0 still makes a pool of one query, while
// record->count keeps the requested 0.
std::expected<QuerySet, Error> Device::create_query_set(const QuerySetDescriptor& descriptor) {
    auto& device = *m_state;
    check_label(device, descriptor.label, "query set");
    const VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                     .queryType = VK_QUERY_TYPE_OCCLUSION,
                                     .queryCount = std::max(descriptor.count, 1u)};
    auto record = std::make_shared<detail::QuerySetRecord>(m_state, descriptor.label);
    record->count = descriptor.count;
    if (const VkResult result = vkCreateQueryPool(device.device, &info, nullptr, &record->pool);
        result != VK_SUCCESS)
        return detail::failed("vkCreateQueryPool", result);
    device.name(VK_OBJECT_TYPE_QUERY_POOL, handle_of(record->pool), descriptor.label);
    return Access::make<QuerySet>(std::move(record));
}

}  // namespace quorvel::gpu

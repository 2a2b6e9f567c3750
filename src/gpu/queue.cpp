/*
 * Implements the queue: a staging belt of mapped upload chunks, per-encoder bookkeeping of held
 * resources, written buffers and texture layouts, immediate buffer and texture writes, and
 * submission. Queue writes copy data into a staging slice and record a copy into the device's
 * pending-writes encoder. Submit puts that encoder first and refuses everything if any written
 * buffer is mapped outside an awaited request. It then prefixes each encoder with a command buffer
 * that moves its textures from the queue-tracked layouts to the layouts the encoder first expects.
 * One vkQueueSubmit signals the timeline at the next serial, and held resources, command buffers
 * and staging chunks are tagged with that serial so they can be reclaimed once it completes.
 */
#include "gpu/device.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/try.h"
#include "gpu/detail/state.h"

namespace quorvel::gpu {

namespace detail {

namespace {

// New chunks are 4 MiB (4 << 20 = 4194304 bytes) unless a single upload needs more.
constexpr VkDeviceSize chunk_size = 4ull << 20;
// Every slice starts at a multiple of 16 bytes; the mask rounding below needs a power of two.
constexpr VkDeviceSize staging_alignment = 16;

}  // namespace

// ---- staging --------------------------------------------------------------------------------

StagingBelt::~StagingBelt() {
    // Chunks in all three lists own their buffer and memory, including those still in flight.
    for (auto* list : {&m_active, &m_in_flight, &m_free})
        for (auto& chunk : *list) {
            vkDestroyBuffer(m_device.device, chunk.buffer, nullptr);
            m_device.memory->free(chunk.allocation);
        }
}

// Search order: an active chunk with room, then any free chunk of at least size bytes, then a new
// chunk of max(chunk_size, size) bytes; when the first search fails, the slice comes from the last
// active chunk.
std::expected<StagingSlice, Error> StagingBelt::allocate(VkDeviceSize size) {
    const auto fits = [&](const Chunk& chunk) {
        // Rounds used up to the next multiple of 16: a used value of 20 gives a start of 32.
        const VkDeviceSize start = (chunk.used + staging_alignment - 1) & ~(staging_alignment - 1);
        // Checking start first keeps chunk.size - start from wrapping around when a chunk is
        // nearly full.
        return start <= chunk.size && size <= chunk.size - start;
    };
    auto it = std::find_if(m_active.begin(), m_active.end(), fits);
    if (it == m_active.end()) {
        auto free = std::find_if(m_free.begin(), m_free.end(),
                                 [&](const Chunk& chunk) { return chunk.size >= size; });
        if (free != m_free.end()) {
            // recycle reset used to 0 on free chunks, so a free chunk of at least size bytes
            // always fits.
            m_active.push_back(*free);
            m_free.erase(free);
        } else {
            Chunk chunk{.size = std::max(chunk_size, size)};
            const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                          .size = chunk.size,
                                          .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                          .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
            if (const VkResult result = vkCreateBuffer(m_device.device, &info, nullptr,
                                                       &chunk.buffer);
                result != VK_SUCCESS)
                return failed("vkCreateBuffer", result);
            VkMemoryRequirements needs{};
            vkGetBufferMemoryRequirements(m_device.device, chunk.buffer, &needs);
            // Upload memory; the slice's data pointer below is taken from the allocation's mapped
            // pointer.
            auto allocation =
                m_device.memory->allocate(needs, MemoryUse::Upload, false, "staging");
            if (!allocation) {
                // The buffer is destroyed here because the chunk never reached a list that the
                // destructor walks.
                vkDestroyBuffer(m_device.device, chunk.buffer, nullptr);
                return std::unexpected(std::move(allocation.error()));
            }
            chunk.allocation = *allocation;
            vkBindBufferMemory(m_device.device, chunk.buffer, chunk.allocation.memory,
                               chunk.allocation.offset);
            m_device.name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(chunk.buffer),
                          "Quorvel staging");
            m_active.push_back(chunk);
        }
        // The chosen chunk was just appended, so it is the last active one.
        it = std::prev(m_active.end());
    }
    const VkDeviceSize start = (it->used + staging_alignment - 1) & ~(staging_alignment - 1);
    // Example: used 20 and size 100 give a slice at offset 32 and leave used at 132.
    it->used = start + size;
    return StagingSlice{it->buffer, start, it->allocation.mapped + start};
}

// Called once per queue submission. Every chunk handed out since the last call is tagged with that
// serial and taken out of use, so later allocations never overwrite data the GPU has yet to read.
void StagingBelt::submitted(std::uint64_t serial) {
    for (auto& chunk : m_active) {
        chunk.serial = serial;
        m_in_flight.push_back(chunk);
    }
    m_active.clear();
}

// completed is the highest serial the GPU has finished; a chunk tagged 7 stays for recycle(6) and
// is released by recycle(7).
void StagingBelt::recycle(std::uint64_t completed) {
    for (auto it = m_in_flight.begin(); it != m_in_flight.end();) {
        if (it->serial > completed) {
            ++it;
            continue;
        }
        if (it->size > chunk_size) {
            // Oversized chunks served one large upload; do not keep them.
            vkDestroyBuffer(m_device.device, it->buffer, nullptr);
            m_device.memory->free(it->allocation);
        } else {
            // Standard-size chunks are reset and kept for reuse.
            it->used = 0;
            m_free.push_back(*it);
        }
        it = m_in_flight.erase(it);
    }
}

// ---- encoder bookkeeping --------------------------------------------------------------------

EncoderRecord::~EncoderRecord() {
    // A record with no device has nothing to give back.
    if (!device) return;
    // Only dropped encoders are reported; a submitted one has already handed its command buffer to
    // busy_commands and set commands to null.
    if (!submitted) device->encoder_dropped(*this);
    // Never submitted: the command buffer goes straight back to the pool.
    if (commands != VK_NULL_HANDLE) {
        vkResetCommandBuffer(commands, 0);
        device->free_commands.push_back(commands);
    }
}

// Keeps a shared reference to each distinct resource once, deduplicated by address, until submit
// walks and clears keep; null is ignored.
void EncoderRecord::hold(const std::shared_ptr<const Resource>& resource) {
    if (!resource || !kept.insert(resource.get()).second) return;
    keep.push_back(resource);
}

// Records each written buffer once, for the host-read barrier in end and for the mapping check in
// submit.
void EncoderRecord::write(const std::shared_ptr<BufferRecord>& buffer) {
    if (std::find(written.begin(), written.end(), buffer.get()) == written.end())
        written.push_back(buffer.get());
    hold(buffer);
}

// Closes the command buffer; a record without one is left alone.
void EncoderRecord::end() {
    if (commands == VK_NULL_HANDLE) return;
    // Only buffers with MapRead usage make the host barrier necessary.
    const bool host_reads = std::any_of(written.begin(), written.end(), [](const auto* buffer) {
        return has(buffer->usage, BufferUsage::MapRead);
    });
    if (host_reads) {
        // Coherent memory still needs its writes made available to the host; the host then
        // waits for the submission's timeline value before it reads.
        const VkMemoryBarrier2 memory{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                      .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                      .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                                      .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                                      .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
        const VkDependencyInfo info{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                    .memoryBarrierCount = 1,
                                    .pMemoryBarriers = &memory};
        vkCmdPipelineBarrier2(commands, &info);
    }
    vkEndCommandBuffer(commands);
}

// Tracks the layout each subresource needs first and last within this encoder. A subresource's
// first use records no barrier, because submit's prelude moves it from the queue-tracked layout.
// Each later use with a different layout adds a transition to barriers, which the caller must then
// record.
void EncoderRecord::use_texture(const std::shared_ptr<TextureRecord>& texture,
                                SubresourceRange range, VkImageLayout layout,
                                std::vector<VkImageMemoryBarrier2>& barriers) {
    hold(texture);
    auto [it, inserted] = textures.try_emplace(texture.get());
    auto& use = it->second;
    if (inserted) {
        use.texture = texture;
        // first and last have one slot per mip and layer, matching the texture's layouts array.
        use.first.assign(texture->layouts.size(), untouched);
        use.last.assign(texture->layouts.size(), untouched);
    }
    for (std::uint32_t mip = range.base_mip; mip < range.base_mip + range.mip_count; ++mip) {
        for (std::uint32_t layer = range.base_layer; layer < range.base_layer + range.layer_count;
             ++layer) {
            // The index is mip-major: with 6 layers, mip 2 layer 3 is 2 * 6 + 3 = 15.
            const std::size_t index = std::size_t{mip} * texture->layers + layer;
            if (use.last[index] == untouched) {
                use.first[index] = layout;
                use.last[index] = layout;
                continue;
            }
            // Example: TRANSFER_DST followed by SHADER_READ_ONLY adds one barrier; first stays
            // TRANSFER_DST and last becomes SHADER_READ_ONLY.
            if (use.last[index] == layout) continue;
            barriers.push_back({.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
                                .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                                .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT |
                                                 VK_ACCESS_2_MEMORY_WRITE_BIT,
                                .oldLayout = use.last[index],
                                .newLayout = layout,
                                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                .image = texture->image,
                                .subresourceRange = {texture->aspect(), mip, 1, layer, 1}});
            use.last[index] = layout;
        }
    }
}

// Records on this encoder's own command buffer.
void EncoderRecord::barrier(const std::vector<VkImageMemoryBarrier2>& barriers) {
    full_barrier(commands, barriers);
}

// Besides the given image transitions it always records a global memory barrier, so even an empty
// list orders later commands after all earlier writes.
void full_barrier(VkCommandBuffer commands, const std::vector<VkImageMemoryBarrier2>& barriers) {
    // Coarse on purpose: every command waits for every earlier one. The software driver runs
    // commands in order anyway, and passes are few and large.
    const VkMemoryBarrier2 memory{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                  .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                  .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                                  .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                  .dstAccessMask =
                                      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
    const VkDependencyInfo info{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                .memoryBarrierCount = 1,
                                .pMemoryBarriers = &memory,
                                .imageMemoryBarrierCount =
                                    static_cast<std::uint32_t>(barriers.size()),
                                .pImageMemoryBarriers = barriers.data()};
    vkCmdPipelineBarrier2(commands, &info);
}

// Copies data into a staging slice at once and records a buffer copy into the pending-writes
// encoder, so the GPU copy happens at the next submit. Empty data does nothing, and a staging
// failure is only reported.
void stage_buffer_write(DeviceState& device, const std::shared_ptr<BufferRecord>& buffer,
                        std::uint64_t offset, std::span<const std::byte> data) {
    if (data.empty()) return;
    auto slice = device.staging->allocate(data.size());
    if (!slice) {
        device.report(fmt::format("staging a write to \"{}\": {}", buffer->label,
                                  slice.error().message()));
        return;
    }
    std::memcpy(slice->data, data.data(), data.size());
    auto& writes = device.writes();
    writes.write(buffer);
    // An empty list still puts the global barrier before the copy, which orders it after earlier
    // writes to the same buffer.
    writes.barrier({});
    // Copies from the slice's offset in the staging buffer to offset in the destination buffer.
    const VkBufferCopy region{slice->offset, offset, data.size()};
    vkCmdCopyBuffer(writes.commands, slice->buffer, buffer->buffer, 1, &region);
}

}  // namespace detail

// ---- queue writes ---------------------------------------------------------------------------

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                         std::span<const std::byte> data) {
    auto& device = *m_state;
    const auto& record = detail::Access::record(buffer);
    // offset is checked before size - offset is computed, so the subtraction cannot wrap. Example:
    // a 256-byte buffer has 56 bytes left at offset 200, so a 64-byte write is refused.
    if (!has(record->usage, BufferUsage::CopyDst) || offset > record->size ||
        data.size() > record->size - offset) {
        device.report(fmt::format("write of {} bytes at {} into buffer \"{}\" ({} bytes) is "
                                  "out of range or lacks copy-dst",
                                  data.size(), offset, record->label, record->size));
        return;
    }
    // A buffer that is mapped or waiting for a mapping is refused; as with the range check, the
    // write is reported and dropped.
    if (record->map_state != detail::MapState::Unmapped) {
        device.report(fmt::format("write into buffer \"{}\" while it is mapped or waiting to be "
                                  "mapped",
                                  record->label));
        return;
    }
    detail::stage_buffer_write(device, record, offset, data);
}

void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, Extent3d size) {
    auto& device = *m_state;
    if (!destination.texture) return device.report("texture write without a texture");
    const auto& texture = detail::Access::record(*destination.texture);
    const std::uint32_t texel = texel_size(texture->format);
    const std::uint32_t mip = destination.mip_level;
    const bool is_3d = texture->dimension == TextureDimension::D3;
    const auto& origin = destination.origin;
    // Zero means tightly packed: a width of 100 with 4-byte texels gives 400 bytes per row.
    const std::uint32_t bytes_per_row =
        layout.bytes_per_row ? layout.bytes_per_row : size.width * texel;
    // Zero rows per image means exactly size.height rows.
    const std::uint32_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
    const bool in_texture = texture->contains(mip, origin, size);
    const std::uint64_t needed = detail::linear_copy_bytes(size, bytes_per_row, rows, texel);
    // Rows must hold whole texels and at least one row of the copy, rows per image must cover the
    // height, and offset is compared before data.size() - offset is formed.
    if (!has(texture->usage, TextureUsage::CopyDst) || !in_texture ||
        bytes_per_row % texel != 0 || bytes_per_row < size.width * texel ||
        rows < size.height || layout.offset > data.size() ||
        needed > data.size() - layout.offset) {
        device.report(fmt::format("write into texture \"{}\" mip {} is out of range, lacks "
                                  "copy-dst or has a bad row layout",
                                  texture->label, mip));
        return;
    }
    // Nothing is staged for an empty copy.
    if (needed == 0) return;
    auto slice = device.staging->allocate(needed);
    if (!slice) {
        device.report(fmt::format("staging a write to \"{}\": {}", texture->label,
                                  slice.error().message()));
        return;
    }
    std::memcpy(slice->data, data.data() + layout.offset, needed);

    auto& writes = device.writes();
    std::vector<VkImageMemoryBarrier2> barriers;
    // For 3D textures the single layer 0 is used and z goes into the image offset and extent; for
    // arrays, origin.z picks the first layer and depth_or_array_layers gives the count.
    writes.use_texture(texture,
                       {mip, 1, is_3d ? 0 : origin.z, is_3d ? 1 : size.depth_or_array_layers},
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, barriers);
    writes.barrier(barriers);
    const VkBufferImageCopy region{
        .bufferOffset = slice->offset,
        .bufferRowLength = bytes_per_row / texel,
        .bufferImageHeight = rows,
        .imageSubresource = {texture->aspect(), mip, is_3d ? 0 : origin.z,
                             is_3d ? 1 : size.depth_or_array_layers},
        .imageOffset = {static_cast<std::int32_t>(origin.x), static_cast<std::int32_t>(origin.y),
                        is_3d ? static_cast<std::int32_t>(origin.z) : 0},
        .imageExtent = {size.width, size.height, is_3d ? size.depth_or_array_layers : 1}};
    vkCmdCopyBufferToImage(writes.commands, slice->buffer, texture->image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// ---- submit ---------------------------------------------------------------------------------

std::expected<void, Error> Queue::submit(CommandBuffer buffer) {
    std::vector<CommandBuffer> buffers;
    buffers.push_back(std::move(buffer));
    return submit(std::move(buffers));
}

// Order of work: refuse if the device is lost, collect the pending writes and then each valid
// command buffer, apply the mapping check, build a prelude per encoder and a postlude for window
// images, submit once, then tag everything with the serial.
std::expected<void, Error> Queue::submit(std::vector<CommandBuffer> buffers) {
    auto& device = *m_state;
    // A lost device returns DeviceLost before any encoder is touched.
    if (device.lost) return std::unexpected(Error{DeviceLost{}});
    std::vector<std::shared_ptr<detail::EncoderRecord>> encoders;
    // Queue writes go first so their copies come before the command buffers that may read the
    // data.
    if (device.pending_writes) encoders.push_back(device.pending_writes);
    for (auto& buffer : buffers) {
        const auto& record = detail::Access::record(buffer);
        // A record that is null, unfinished or already submitted is reported and skipped; the rest
        // still go through.
        if (!record || !record->finished || record->submitted) {
            device.report("a command buffer was submitted twice or before finish()");
            continue;
        }
        encoders.push_back(record);
    }
    // A mapped buffer belongs to the host, and a pending mapping must see exactly the work it
    // waits for: other writes are refused before anything is submitted. The queue writes stay
    // pending for the next submit; the refused command buffers are gone, as if dropped.
    for (const auto& encoder : encoders)
        for (const auto* buffer : encoder->written) {
            if (buffer->map_state == detail::MapState::Unmapped) continue;
            const auto* request = device.current_map(*buffer);
            // Allowed only when the buffer's current map request waits for this very encoder.
            if (buffer->map_state == detail::MapState::Pending && request &&
                std::find(request->awaited.begin(), request->awaited.end(), encoder.get()) !=
                    request->awaited.end())
                continue;
            Error refused{BufferMapped{encoder->label, buffer->label}};
            for (const auto& dropped : encoders)
                if (dropped != device.pending_writes) device.encoder_dropped(*dropped);
            return std::unexpected(std::move(refused));
        }
    // Cleared so the pending writes are not submitted again; the encoders list still holds the
    // record.
    device.pending_writes.reset();
    // last_submitted advances only after vkQueueSubmit succeeds.
    const std::uint64_t serial = device.last_submitted + 1;

    // Before each encoder, a short command buffer moves every texture it uses from the layout
    // the queue left it in to the one the encoder expects first.
    std::vector<VkCommandBuffer> commands;
    for (auto& encoder : encoders) {
        auto prelude = QUORVEL_TRY(device.begin_commands());
        std::vector<VkImageMemoryBarrier2> barriers;
        // For each touched subresource: transition from the tracked layout to the encoder's first
        // layout, then track the encoder's last layout. Example: tracked UNDEFINED, first
        // TRANSFER_DST and last SHADER_READ_ONLY give a barrier from UNDEFINED to TRANSFER_DST and
        // leave SHADER_READ_ONLY tracked for the next encoder.
        for (auto& [texture_key, use] : encoder->textures) {
            auto& texture = *use.texture;
            for (std::size_t i = 0; i < use.first.size(); ++i) {
                if (use.first[i] == detail::untouched) continue;
                if (texture.layouts[i] != use.first[i]) {
                    // Inverts the mip * layers + layer index built in use_texture.
                    const auto mip = static_cast<std::uint32_t>(i / texture.layers);
                    const auto layer = static_cast<std::uint32_t>(i % texture.layers);
                    barriers.push_back(
                        {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
                         .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                         .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                         .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                         .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                         .oldLayout = texture.layouts[i],
                         .newLayout = use.first[i],
                         .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                         .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                         .image = texture.image,
                         .subresourceRange = {texture.aspect(), mip, 1, layer, 1}});
                }
                texture.layouts[i] = use.last[i];
            }
        }
        // Recorded even with no transitions, so its global barrier also orders this encoder after
        // the previous one.
        detail::full_barrier(prelude, barriers);
        vkEndCommandBuffer(prelude);
        // Tagged with this serial so it is reused only after the submission completes.
        device.busy_commands.emplace_back(serial, prelude);
        commands.push_back(prelude);
        // Only the pending-writes encoder reaches here unfinished; end adds the host-read barrier
        // if needed and closes it.
        if (!encoder->finished) encoder->end();  // the queue writes
        commands.push_back(encoder->commands);
    }

    // Window images go to the presentation layout after the frame's commands.
    std::vector<VkSemaphore> waits;
    // The timeline is always signalled, with the value serial.
    std::vector<VkSemaphore> signals{device.timeline};
    std::vector<std::uint64_t> wait_values, signal_values{serial};
    std::vector<VkPipelineStageFlags> wait_stages;
    if (!device.acquired.empty()) {
        auto postlude = QUORVEL_TRY(device.begin_commands());
        std::vector<VkImageMemoryBarrier2> barriers;
        // Each acquired window image moves from its tracked layout to the present layout, and the
        // submission waits on the acquire's wait semaphore and signals its signal semaphore.
        for (auto& acquired : device.acquired) {
            auto& texture = *acquired.texture;
            barriers.push_back({.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
                                .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                                .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                .dstAccessMask = 0,
                                .oldLayout = texture.layouts[0],
                                .newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                                .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                .image = texture.image,
                                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}});
            texture.layouts[0] = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
            waits.push_back(acquired.wait);
            // The value arrays run parallel to the semaphore arrays, so each window semaphore gets
            // a 0 entry.
            wait_values.push_back(0);
            wait_stages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
            signals.push_back(acquired.signal);
            signal_values.push_back(0);
        }
        detail::full_barrier(postlude, barriers);
        vkEndCommandBuffer(postlude);
        device.busy_commands.emplace_back(serial, postlude);
        commands.push_back(postlude);
        // Cleared so the next submit does not transition these images again.
        device.acquired.clear();
    }

    const VkTimelineSemaphoreSubmitInfo timeline{
        .sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
        .waitSemaphoreValueCount = static_cast<std::uint32_t>(wait_values.size()),
        .pWaitSemaphoreValues = wait_values.data(),
        .signalSemaphoreValueCount = static_cast<std::uint32_t>(signal_values.size()),
        .pSignalSemaphoreValues = signal_values.data()};
    const VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                            .pNext = &timeline,
                            .waitSemaphoreCount = static_cast<std::uint32_t>(waits.size()),
                            .pWaitSemaphores = waits.data(),
                            .pWaitDstStageMask = wait_stages.data(),
                            .commandBufferCount = static_cast<std::uint32_t>(commands.size()),
                            .pCommandBuffers = commands.data(),
                            .signalSemaphoreCount = static_cast<std::uint32_t>(signals.size()),
                            .pSignalSemaphores = signals.data()};
    // Its result is checked only after the bookkeeping below, which runs whether or not the submit
    // succeeded.
    const VkResult result = vkQueueSubmit(device.queue, 1, &info, VK_NULL_HANDLE);

    for (auto& encoder : encoders) {
        // What the encoder used, and what those objects use in turn (a bind group's views, a
        // view's texture), stays alive until this submission has finished.
        std::vector<const detail::Resource*> stack;
        for (const auto& resource : encoder->keep) stack.push_back(resource.get());
        // Depth-first walk: dependencies pushes what a resource uses, and each resource reached
        // gets last_used set to serial; one reached twice is simply set again.
        while (!stack.empty()) {
            const auto* resource = stack.back();
            stack.pop_back();
            const_cast<detail::Resource*>(resource)->last_used = serial;
            resource->dependencies(stack);
        }
        // Drops the encoder's references and layout tracking; last_used now records the serial the
        // resources wait on.
        encoder->keep.clear();
        encoder->kept.clear();
        encoder->written.clear();
        encoder->textures.clear();
        encoder->submitted = true;
        device.encoder_submitted(*encoder, serial);
        device.busy_commands.emplace_back(serial, encoder->commands);
        // Set to null so the record's destructor does not reset a command buffer the GPU may still
        // be running.
        encoder->commands = VK_NULL_HANDLE;
    }
    // Active staging chunks are tagged with this serial even when the submit failed.
    device.staging->submitted(serial);
    if (result != VK_SUCCESS) {
        // A lost device also makes every later submit fail at once with DeviceLost.
        if (result == VK_ERROR_DEVICE_LOST) device.lost = true;
        return detail::failed("vkQueueSubmit", result);
    }
    device.last_submitted = serial;
    return {};
}

}  // namespace quorvel::gpu

#pragma once

#include <cstdint>
#include <memory>

#include "gpu/resources.h"
#include "gpu/types.h"

namespace quorvel::gpu {

namespace detail {
struct Access;
struct EncoderRecord;
struct PassRecording;
}  // namespace detail

class CommandEncoder;

// Recorded commands ready for Queue::submit; submitting consumes them.
class CommandBuffer {
public:
    CommandBuffer(CommandBuffer&&) noexcept = default;
    CommandBuffer& operator=(CommandBuffer&&) noexcept = default;
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;
    ~CommandBuffer() = default;

private:
    friend struct detail::Access;
    explicit CommandBuffer(std::shared_ptr<detail::EncoderRecord> record)
        : m_record{std::move(record)} {}
    std::shared_ptr<detail::EncoderRecord> m_record;
};

// Commands of one render pass. The pass ends when end() is called or the object is dropped;
// the encoder must not record anything else while a pass is open. Clip space is y up with
// depth 0..1, and texel row 0 of every attachment is its top row.
class RenderPass {
public:
    RenderPass(RenderPass&&) noexcept;
    RenderPass& operator=(RenderPass&&) = delete;
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                           std::uint64_t size = whole_size);
    // The offset is a multiple of the index size.
    void set_index_buffer(const Buffer& buffer, std::uint64_t offset = 0,
                          std::uint64_t size = whole_size,
                          IndexFormat format = IndexFormat::Uint32);
    // The rectangle draws map clip space onto, in texels from the top-left corner, with its
    // depth range; the whole attachment until set.
    void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                      float max_depth = 1.0f);
    // Draws write only inside this rectangle, which must lie within the attachments; the whole
    // attachment until set.
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                          std::uint32_t height);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
              std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                      std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                      std::uint32_t first_instance = 0);
    // Occlusion query `index` of the pass's query set counts the samples of the draws between.
    void begin_occlusion_query(std::uint32_t index);
    void end_occlusion_query();
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPass(std::unique_ptr<detail::PassRecording> recording);
    std::unique_ptr<detail::PassRecording> m_recording;
};

// Commands of one compute pass; like RenderPass, it ends on end() or when dropped.
class ComputePass {
public:
    ComputePass(ComputePass&&) noexcept;
    ComputePass& operator=(ComputePass&&) = delete;
    ComputePass(const ComputePass&) = delete;
    ComputePass& operator=(const ComputePass&) = delete;
    ~ComputePass();

    void set_pipeline(const ComputePipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    void end();

private:
    friend class CommandEncoder;
    explicit ComputePass(std::unique_ptr<detail::PassRecording> recording);
    std::unique_ptr<detail::PassRecording> m_recording;
};

// Records passes and copies into one command buffer. The layer places every barrier and image
// layout change itself, per mip level and array layer.
class CommandEncoder {
public:
    CommandEncoder(CommandEncoder&&) noexcept = default;
    CommandEncoder& operator=(CommandEncoder&&) noexcept = default;
    CommandEncoder(const CommandEncoder&) = delete;
    CommandEncoder& operator=(const CommandEncoder&) = delete;
    ~CommandEncoder() = default;

    [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    [[nodiscard]] ComputePass begin_compute_pass(const ComputePassDescriptor& descriptor);
    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                               const Buffer& destination, std::uint64_t destination_offset,
                               std::uint64_t size);
    void copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                                const TexelCopyBufferInfo& destination, Extent3d size);
    // Writes 8-byte sample counts of queries [first, first + count); a query that no pass of
    // this encoder ended reads as 0.
    void resolve_query_set(const QuerySet& set, std::uint32_t first, std::uint32_t count,
                           const Buffer& destination, std::uint64_t destination_offset);
    [[nodiscard]] CommandBuffer finish();

private:
    friend struct detail::Access;
    explicit CommandEncoder(std::shared_ptr<detail::EncoderRecord> record)
        : m_record{std::move(record)} {}
    std::shared_ptr<detail::EncoderRecord> m_record;
};

}  // namespace quorvel::gpu

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "gpu/types.h"

namespace quorvel::gpu {

namespace detail {
struct Access;
struct BufferRecord;
struct TextureRecord;
struct TextureViewRecord;
struct SamplerRecord;
struct BindGroupLayoutRecord;
struct BindGroupRecord;
struct PipelineLayoutRecord;
struct ShaderModuleRecord;
struct RenderPipelineRecord;
struct ComputePipelineRecord;
struct QuerySetRecord;
}  // namespace detail

// Every GPU object below is a move-only owner made by the Device. Dropping it hands its Vulkan
// objects back to the device, which frees them once no submitted work can still use them;
// commands recorded but not yet submitted keep what they use alive too.

// A linear block of GPU memory with the usages it was created for.
class Buffer {
public:
    Buffer(Buffer&&) noexcept = default;
    Buffer& operator=(Buffer&&) noexcept = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() = default;

    [[nodiscard]] std::uint64_t size() const;
    [[nodiscard]] BufferUsage usage() const;

    // Asks for [offset, offset + size) to be readable once every submission so far has
    // finished, and so has the submission of every command buffer already recording into this
    // buffer (a copy recorded before the request is what the mapping reads); `done` runs from a
    // later Device::poll. Such a command buffer dropped unsubmitted fails the mapping with
    // MapStatus::Unsubmitted. Until unmap(), a submit that writes the buffer, other than the
    // ones the mapping waits for, is refused with BufferMapped. Needs BufferUsage::MapRead.
    void map_async(MapMode mode, std::uint64_t offset, std::uint64_t size, MapCallback done);
    // The mapped bytes, valid from a successful map until unmap().
    [[nodiscard]] std::span<const std::byte> mapped_range(std::uint64_t offset = 0,
                                                          std::uint64_t size = whole_size) const;
    void unmap();

private:
    friend struct detail::Access;
    explicit Buffer(std::shared_ptr<detail::BufferRecord> record) : m_record{std::move(record)} {}
    std::shared_ptr<detail::BufferRecord> m_record;
};

// A view on some mips and layers of a texture; it keeps its texture alive.
class TextureView {
public:
    TextureView(TextureView&&) noexcept = default;
    TextureView& operator=(TextureView&&) noexcept = default;
    TextureView(const TextureView&) = delete;
    TextureView& operator=(const TextureView&) = delete;
    ~TextureView() = default;

private:
    friend struct detail::Access;
    explicit TextureView(std::shared_ptr<detail::TextureViewRecord> record)
        : m_record{std::move(record)} {}
    std::shared_ptr<detail::TextureViewRecord> m_record;
};

// A 2-D (optionally layered, cube-compatible) or 3-D image with its mip chain.
class Texture {
public:
    Texture(Texture&&) noexcept = default;
    Texture& operator=(Texture&&) noexcept = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() = default;

    [[nodiscard]] Extent3d size() const;
    [[nodiscard]] TextureFormat format() const;
    [[nodiscard]] std::uint32_t mip_level_count() const;
    [[nodiscard]] TextureDimension dimension() const;

    [[nodiscard]] TextureView create_view(const TextureViewDescriptor& descriptor) const;
    [[nodiscard]] TextureView create_view() const { return create_view({.label = "default view"}); }

private:
    friend struct detail::Access;
    explicit Texture(std::shared_ptr<detail::TextureRecord> record)
        : m_record{std::move(record)} {}
    std::shared_ptr<detail::TextureRecord> m_record;
};

#define QUORVEL_GPU_OBJECT(Name, Record)                                          \
    class Name {                                                                  \
    public:                                                                       \
        Name(Name&&) noexcept = default;                                          \
        Name& operator=(Name&&) noexcept = default;                               \
        Name(const Name&) = delete;                                               \
        Name& operator=(const Name&) = delete;                                    \
        ~Name() = default;                                                        \
                                                                                  \
    private:                                                                      \
        friend struct detail::Access;                                             \
        explicit Name(std::shared_ptr<detail::Record> record)                     \
            : m_record{std::move(record)} {}                                      \
        std::shared_ptr<detail::Record> m_record;                                 \
    }

// How a texture is filtered and addressed; a comparison sampler when its descriptor says so.
QUORVEL_GPU_OBJECT(Sampler, SamplerRecord);
// The shape of one bind group: which resource sits at which binding, seen by which stages.
QUORVEL_GPU_OBJECT(BindGroupLayout, BindGroupLayoutRecord);
// Resources bound together; it keeps them alive.
QUORVEL_GPU_OBJECT(BindGroup, BindGroupRecord);
// The bind group layouts of a pipeline, group 0 first.
QUORVEL_GPU_OBJECT(PipelineLayout, PipelineLayoutRecord);
// One shader stage compiled to SPIR-V.
QUORVEL_GPU_OBJECT(ShaderModule, ShaderModuleRecord);
QUORVEL_GPU_OBJECT(RenderPipeline, RenderPipelineRecord);
QUORVEL_GPU_OBJECT(ComputePipeline, ComputePipelineRecord);
// Occlusion queries, counted in samples that passed the depth test.
QUORVEL_GPU_OBJECT(QuerySet, QuerySetRecord);

#undef QUORVEL_GPU_OBJECT

}  // namespace quorvel::gpu

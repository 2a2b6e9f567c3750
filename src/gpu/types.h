#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::gpu {

class Buffer;
class BindGroupLayout;
class PipelineLayout;
class QuerySet;
class Sampler;
class ShaderModule;
class Texture;
class TextureView;

// Bit sets of the enumerations below that combine (usages, stages, write masks).
template <typename E>
inline constexpr bool is_flag_enum = false;
template <typename E>
concept FlagEnum = is_flag_enum<E>;

template <FlagEnum E>
constexpr E operator|(E a, E b) {
    return static_cast<E>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
template <FlagEnum E>
constexpr bool has(E set, E flag) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// The whole rest of a buffer or texture, where a size or count may be given.
inline constexpr std::uint64_t whole_size = std::numeric_limits<std::uint64_t>::max();

// What a buffer may be used for; MapRead combines only with CopyDst.
enum class BufferUsage : std::uint32_t {
    MapRead = 1u << 0,
    CopySrc = 1u << 1,
    CopyDst = 1u << 2,
    Index = 1u << 3,
    Vertex = 1u << 4,
    Uniform = 1u << 5,
    Storage = 1u << 6,  // read-only storage in shaders
    QueryResolve = 1u << 7,
};
template <>
inline constexpr bool is_flag_enum<BufferUsage> = true;

// What a texture may be used for.
enum class TextureUsage : std::uint32_t {
    CopySrc = 1u << 0,
    CopyDst = 1u << 1,
    TextureBinding = 1u << 2,
    StorageBinding = 1u << 3,  // write-only storage in compute shaders
    RenderAttachment = 1u << 4,
};
template <>
inline constexpr bool is_flag_enum<TextureUsage> = true;

// The stages a binding is visible to.
enum class ShaderStage : std::uint32_t {
    Vertex = 1u << 0,
    Fragment = 1u << 1,
    Compute = 1u << 2,
};
template <>
inline constexpr bool is_flag_enum<ShaderStage> = true;

// The channels a colour target writes.
enum class ColorWrites : std::uint32_t {
    None = 0,
    Red = 1u << 0,
    Green = 1u << 1,
    Blue = 1u << 2,
    Alpha = 1u << 3,
    Rgb = 7,
    All = 15,
};
template <>
inline constexpr bool is_flag_enum<ColorWrites> = true;

// Bgra8Unorm is the usual window surface format; the others are what the renderer draws with.
enum class TextureFormat : std::uint8_t {
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Bgra8Unorm,
    R32Float,
    Rgba16Float,
    Depth32Float,
};

// Bytes of one texel of a format.
[[nodiscard]] std::uint32_t texel_size(TextureFormat format);

// Texture and view shapes, sampler modes and depth or sampler comparisons.
enum class TextureDimension : std::uint8_t { D2, D3 };
enum class TextureViewDimension : std::uint8_t { D2, D2Array, Cube, CubeArray, D3 };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

// A size in texels; the third value is the depth of a 3-D texture or the layer count.
struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
};

// A texel position; `z` is the depth slice or the first array layer.
struct Origin3d {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};

// A clear colour.
struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

// ---- creation descriptors -------------------------------------------------------------------

// A buffer of `size` bytes, zero-filled.
struct BufferDescriptor {
    std::string_view label;
    std::uint64_t size = 0;
    BufferUsage usage{};
};

// A buffer holding `contents` from the start.
struct BufferInitDescriptor {
    std::string_view label;
    std::span<const std::byte> contents;
    BufferUsage usage{};
};

// Cube and cube-array views need a 2-D texture with square layers in a multiple of six.
struct TextureDescriptor {
    std::string_view label;
    Extent3d size;
    std::uint32_t mip_level_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage{};
};

// Counts of 0 mean "every remaining level or layer"; no dimension means the texture's own
// (2-D for one layer, 2-D array for several, 3-D for a 3-D texture).
struct TextureViewDescriptor {
    std::string_view label;
    std::optional<TextureViewDimension> dimension = {};
    std::uint32_t base_mip_level = 0;
    std::uint32_t mip_level_count = 0;
    std::uint32_t base_array_layer = 0;
    std::uint32_t array_layer_count = 0;
};

// Filtering and addressing; anisotropy above 1 needs the sampler_anisotropy feature.
struct SamplerDescriptor {
    std::string_view label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare = {};  // a comparison sampler when set
    std::uint16_t max_anisotropy = 1;
};

// What a binding expects of its resource.
enum class BufferBindingType : std::uint8_t { Uniform, ReadOnlyStorage };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Uint, Sint };

// The kinds of resource a bind group layout entry holds.
struct BufferBindingLayout {
    BufferBindingType type = BufferBindingType::Uniform;
};
struct SamplerBindingLayout {
    SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
    TextureSampleType sample_type = TextureSampleType::Float;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
};
// Write-only storage texture.
struct StorageTextureBindingLayout {
    TextureFormat format = TextureFormat::Rgba16Float;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
};

// One binding of a bind group layout.
struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    ShaderStage visibility{};
    std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout,
                 StorageTextureBindingLayout>
        type;
};

// A bind group layout; dynamic offsets do not exist.
struct BindGroupLayoutDescriptor {
    std::string_view label;
    std::vector<BindGroupLayoutEntry> entries;
};

// A range of a buffer bound to a uniform or storage binding.
struct BufferBinding {
    const Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t size = whole_size;
};

// One resource of a bind group: a buffer range, a sampler or a texture view.
struct BindGroupEntry {
    std::uint32_t binding = 0;
    std::variant<BufferBinding, const Sampler*, const TextureView*> resource;
};

// A bind group: one entry per binding of its layout.
struct BindGroupDescriptor {
    std::string_view label;
    const BindGroupLayout* layout = nullptr;
    std::vector<BindGroupEntry> entries;
};

// At most four groups; no push constants.
struct PipelineLayoutDescriptor {
    std::string_view label;
    std::vector<const BindGroupLayout*> bind_group_layouts = {};
};

// SPIR-V words compiled from GLSL at build time.
struct ShaderModuleDescriptor {
    std::string_view label;
    std::span<const std::uint32_t> spirv;
};

// Vertex attribute formats (unorm8x4 reads as four floats in 0..1) and step modes.
enum class VertexFormat : std::uint8_t {
    Float32,
    Float32x2,
    Float32x3,
    Float32x4,
    Unorm8x4,
    Uint32,
    Uint32x2,
};
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

// One attribute of a vertex buffer, at a byte offset in each element.
struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

// The layout of one vertex buffer slot, stepped per vertex or per instance.
struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

// A specialisation constant (GLSL `layout(constant_id = N)`), given as a float, uint or int.
struct ConstantEntry {
    std::uint32_t id = 0;
    std::variant<float, std::uint32_t, std::int32_t> value;
};

// The vertex stage and its buffers (slot i is buffers[i]).
struct VertexState {
    const ShaderModule* module = nullptr;
    std::string_view entry_point = "main";
    std::vector<ConstantEntry> constants = {};
    std::vector<VertexBufferLayout> buffers = {};
};

// The size of one index of an index buffer.
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

// Primitive assembly: triangle lists only.
enum class PrimitiveTopology : std::uint8_t { TriangleList };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };

// Triangle assembly; facing is judged in y-up clip space.
struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
};

// Depth test, write and bias; no stencil.
struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    std::int32_t depth_bias = 0;
    float depth_bias_slope_scale = 0.0f;
    float depth_bias_clamp = 0.0f;
};

// Blend factors (Src and Dst are the colours) and operations.
enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

// result = src × src_factor (op) dst × dst_factor, for colour or alpha.
struct BlendComponent {
    BlendOperation operation = BlendOperation::Add;
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
};

// Blending of one colour target.
struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};

// One colour target of a pipeline.
struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend = {};
    ColorWrites write_mask = ColorWrites::All;
};

// The fragment stage and its colour targets.
struct FragmentState {
    const ShaderModule* module = nullptr;
    std::string_view entry_point = "main";
    std::vector<ConstantEntry> constants = {};
    std::vector<ColorTargetState> targets;  // at most two
};

// One sample, triangle lists; no fragment state makes a depth-only pipeline.
struct RenderPipelineDescriptor {
    std::string_view label;
    const PipelineLayout* layout = nullptr;
    VertexState vertex;
    PrimitiveState primitive = {};
    std::optional<DepthStencilState> depth_stencil = {};
    std::optional<FragmentState> fragment = {};
};

// The compute stage.
struct ComputeState {
    const ShaderModule* module = nullptr;
    std::string_view entry_point = "main";
    std::vector<ConstantEntry> constants = {};
};

// A compute pipeline.
struct ComputePipelineDescriptor {
    std::string_view label;
    const PipelineLayout* layout = nullptr;
    ComputeState compute;
};

// Occlusion queries only.
struct QuerySetDescriptor {
    std::string_view label;
    std::uint32_t count = 1;
};

// ---- commands -------------------------------------------------------------------------------

// What a pass does with an attachment's contents at its start and end.
enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

// A colour attachment: a single-mip, single-layer view.
struct RenderPassColorAttachment {
    const TextureView* view = nullptr;
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    Color clear_value = {};
};

// The depth attachment: a single-mip, single-layer depth32float view.
struct RenderPassDepthStencilAttachment {
    const TextureView* view = nullptr;
    LoadOp depth_load_op = LoadOp::Clear;
    StoreOp depth_store_op = StoreOp::Store;
    float depth_clear_value = 1.0f;
    // The pass only tests against the depth it loads, and may sample the same texture meanwhile;
    // the load and store operations are then ignored.
    bool depth_read_only = false;
};

// Attachments are single-mip, single-layer views; all share one size.
struct RenderPassDescriptor {
    std::string_view label;
    std::vector<RenderPassColorAttachment> color_attachments = {};
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment = {};
    const QuerySet* occlusion_query_set = nullptr;
};

// A compute pass.
struct ComputePassDescriptor {
    std::string_view label;
};

// A command encoder.
struct CommandEncoderDescriptor {
    std::string_view label;
};

// Where texels sit in a buffer: rows of `bytes_per_row` (a multiple of the texel size, no
// 256-byte alignment needed), `rows_per_image` rows per layer (0: the copy's height).
struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
};

// A buffer side of a texture copy.
struct TexelCopyBufferInfo {
    const Buffer* buffer = nullptr;
    TexelCopyBufferLayout layout;
};

// One mip level; `origin.z` is the first array layer (or depth slice of a 3-D texture).
struct TexelCopyTextureInfo {
    const Texture* texture = nullptr;
    std::uint32_t mip_level = 0;
    Origin3d origin = {};
};

// Buffers are only ever mapped for reading results back.
enum class MapMode : std::uint8_t { Read };
// How a mapping ended: mapped, given up (unmap() came first, or misuse), the GPU was lost, or
// commands it waited for (recorded before the request) were dropped without being submitted.
enum class MapStatus : std::uint8_t { Success, Aborted, DeviceLost, Unsubmitted };

// Called from Device::poll once the mapping has completed (or could not).
using MapCallback = std::function<void(MapStatus)>;

}  // namespace quorvel::gpu

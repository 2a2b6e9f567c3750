/*
 * Translates render and compute pipeline descriptors into Vulkan pipelines. Each create method
 * makes a labelled record first, reports a missing label, and reports and returns that bare record
 * when the layout or a shader module is absent; otherwise it fills the fixed-function state from
 * the descriptor, converting enums through the to_vulkan helpers, and calls the Vulkan create
 * function once. Shader entry names and Specialisation blocks are locals that must stay in scope
 * until that call, because the create infos hold pointers into them. Render pipelines use dynamic
 * rendering, so colour and depth formats go in a chained rendering info instead of a render pass.
 */
#include "gpu/device.h"

#include <array>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "gpu/detail/state.h"

namespace quorvel::gpu {

namespace {

using detail::Access;

// Maps each vertex format to the Vulkan format with the same component count and type; a value
// outside the listed cases falls through to VK_FORMAT_UNDEFINED.
VkFormat to_vulkan(VertexFormat format) {
    switch (format) {
    case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
    case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2: return VK_FORMAT_R32G32_UINT;
    }
    return VK_FORMAT_UNDEFINED;
}

// Src and Dst map to the colour factors, not the alpha ones; a value outside the switch yields
// VK_BLEND_FACTOR_ONE.
VkBlendFactor to_vulkan(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

// An unlisted operation falls back to addition.
VkBlendOp to_vulkan(BlendOperation operation) {
    switch (operation) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

// Specialisation data of one stage; it must outlive pipeline creation.
struct Specialisation {
    // One map entry per constant, each four bytes wide, whose offset is the entry's index times
    // four.
    std::vector<VkSpecializationMapEntry> entries;
    // Packed constant values, one 32-bit word per entry, in the same order as entries.
    std::vector<std::uint32_t> data;
    // Points into entries and data, so it is filled only after both vectors have reached their
    // final size.
    VkSpecializationInfo info{};

    // Example: constants with ids 0 and 5 give entries {0, 0, 4} and {5, 4, 4}, a data block of
    // two words, and a dataSize of 8.
    explicit Specialisation(const std::vector<ConstantEntry>& constants) {
        for (const auto& constant : constants) {
            std::uint32_t bits = 0;
            // The held value's bytes are copied unchanged into a 32-bit word, so a float constant
            // keeps its bit pattern instead of being converted to an integer.
            std::visit([&](auto value) { std::memcpy(&bits, &value, sizeof bits); },
                       constant.value);
            entries.push_back({constant.id,
                               static_cast<std::uint32_t>(data.size() * sizeof(std::uint32_t)),
                               sizeof(std::uint32_t)});
            data.push_back(bits);
        }
        info = {static_cast<std::uint32_t>(entries.size()), entries.data(),
                data.size() * sizeof(std::uint32_t), data.data()};
    }
    // Returns null when there are no constants, so a stage without constants passes no
    // specialisation info at all.
    const VkSpecializationInfo* get() const { return entries.empty() ? nullptr : &info; }
};

}  // namespace

// Returns an error only when Vulkan fails to create the pipeline; descriptor problems are reported
// through the device and still yield a pipeline object.
std::expected<RenderPipeline, Error> Device::create_render_pipeline(
    const RenderPipelineDescriptor& descriptor) {
    auto& device = *m_state;
    if (descriptor.label.empty()) device.report("a render pipeline was created without a label");
    // The record exists before validation so that even a rejected descriptor produces a labelled
    // RenderPipeline.
    auto record = std::make_shared<detail::RenderPipelineRecord>(m_state, descriptor.label);
    // A fragment stage is optional, but when present it must name a module.
    if (!descriptor.layout || !descriptor.vertex.module ||
        (descriptor.fragment && !descriptor.fragment->module)) {
        device.report(fmt::format("render pipeline \"{}\" lacks a layout or shader",
                                  descriptor.label));
        // Returned without any Vulkan pipeline being created.
        return Access::make<RenderPipeline>(std::move(record));
    }
    // The layout's record is stored on the pipeline record; its VkPipelineLayout is what the
    // create info uses below.
    record->layout = Access::record(*descriptor.layout);

    // An owned copy, so pName points at a null-terminated string that lives until
    // vkCreateGraphicsPipelines returns.
    const std::string vertex_entry{descriptor.vertex.entry_point};
    const Specialisation vertex_constants{descriptor.vertex.constants};
    std::vector<VkPipelineShaderStageCreateInfo> stages{
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = Access::record(*descriptor.vertex.module)->module,
         .pName = vertex_entry.c_str(),
         .pSpecializationInfo = vertex_constants.get()}};
    std::string fragment_entry;
    // Declared at function scope rather than inside the if, so the specialisation data outlives
    // the stage entry that points at it.
    std::optional<Specialisation> fragment_constants;
    if (descriptor.fragment) {
        fragment_entry = descriptor.fragment->entry_point;
        fragment_constants.emplace(descriptor.fragment->constants);
        stages.push_back({.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                          .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
                          .module = Access::record(*descriptor.fragment->module)->module,
                          .pName = fragment_entry.c_str(),
                          .pSpecializationInfo = fragment_constants->get()});
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // Each buffer's position in the list becomes its binding number, and its attributes refer to
    // that binding; for example, a second buffer with the Instance step mode becomes binding 1 and
    // advances once per instance.
    for (std::uint32_t slot = 0; slot < descriptor.vertex.buffers.size(); ++slot) {
        const auto& buffer = descriptor.vertex.buffers[slot];
        bindings.push_back({slot, static_cast<std::uint32_t>(buffer.array_stride),
                            buffer.step_mode == VertexStepMode::Instance
                                ? VK_VERTEX_INPUT_RATE_INSTANCE
                                : VK_VERTEX_INPUT_RATE_VERTEX});
        for (const auto& attribute : buffer.attributes)
            attributes.push_back({attribute.shader_location, slot, to_vulkan(attribute.format),
                                  static_cast<std::uint32_t>(attribute.offset)});
    }
    const VkPipelineVertexInputStateCreateInfo vertex_input{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size()),
        .pVertexBindingDescriptions = bindings.data(),
        .vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size()),
        .pVertexAttributeDescriptions = attributes.data()};
    // Topology is fixed to triangle lists; the descriptor's primitive settings only affect culling
    // and winding here.
    const VkPipelineInputAssemblyStateCreateInfo input_assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    // Counts only, no pointers: viewport and scissor are set while recording, as the dynamic
    // states below declare.
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    const auto& primitive = descriptor.primitive;
    const auto& depth = descriptor.depth_stencil;
    // Bias is enabled only when the constant or slope term is non-zero; a clamp alone leaves it
    // off. Example: depth_bias 2 with slope 0 enables bias with a constant factor of 2.0.
    const bool bias = depth && (depth->depth_bias != 0 || depth->depth_bias_slope_scale != 0.0f);
    // The viewport is flipped (negative height) so that clip space is y up; the flip also
    // mirrors winding, so the facing given here keeps its y-up meaning.
    const VkPipelineRasterizationStateCreateInfo rasterization{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = primitive.cull_mode == CullMode::Back    ? VkCullModeFlags{VK_CULL_MODE_BACK_BIT}
                    : primitive.cull_mode == CullMode::Front ? VkCullModeFlags{VK_CULL_MODE_FRONT_BIT}
                                                             : VkCullModeFlags{VK_CULL_MODE_NONE},
        .frontFace = primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                            : VK_FRONT_FACE_CLOCKWISE,
        .depthBiasEnable = bias ? VK_TRUE : VK_FALSE,
        .depthBiasConstantFactor = depth ? static_cast<float>(depth->depth_bias) : 0.0f,
        .depthBiasClamp = depth ? depth->depth_bias_clamp : 0.0f,
        .depthBiasSlopeFactor = depth ? depth->depth_bias_slope_scale : 0.0f,
        .lineWidth = 1.0f};
    // Single-sampled only.
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    // Without a depth-stencil descriptor the test is off and the compare op is ALWAYS; depth
    // writes need both a descriptor and depth_write_enabled.
    const VkPipelineDepthStencilStateCreateInfo depth_stencil{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .depthTestEnable = depth ? VK_TRUE : VK_FALSE,
        .depthWriteEnable = depth && depth->depth_write_enabled ? VK_TRUE : VK_FALSE,
        .depthCompareOp = depth ? detail::to_vulkan(depth->depth_compare) : VK_COMPARE_OP_ALWAYS,
        .maxDepthBounds = 1.0f};

    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> color_formats;
    if (descriptor.fragment) {
        // More than two targets is reported but does not stop creation.
        if (descriptor.fragment->targets.size() > 2)
            device.report(fmt::format("render pipeline \"{}\" has more than 2 colour targets",
                                      descriptor.label));
        for (const auto& target : descriptor.fragment->targets) {
            // The write mask is cast straight to Vulkan colour component flags; blendEnable stays
            // false unless the target carries blend state.
            VkPipelineColorBlendAttachmentState state{
                .colorWriteMask = static_cast<VkColorComponentFlags>(target.write_mask)};
            if (target.blend) {
                state.blendEnable = VK_TRUE;
                state.srcColorBlendFactor = to_vulkan(target.blend->color.src_factor);
                state.dstColorBlendFactor = to_vulkan(target.blend->color.dst_factor);
                state.colorBlendOp = to_vulkan(target.blend->color.operation);
                state.srcAlphaBlendFactor = to_vulkan(target.blend->alpha.src_factor);
                state.dstAlphaBlendFactor = to_vulkan(target.blend->alpha.dst_factor);
                state.alphaBlendOp = to_vulkan(target.blend->alpha.operation);
            }
            // blends and color_formats grow together, so attachment i in the blend state matches
            // colour format i in the rendering info.
            blends.push_back(state);
            color_formats.push_back(detail::to_vulkan(target.format));
        }
    }
    const VkPipelineColorBlendStateCreateInfo color_blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = static_cast<std::uint32_t>(blends.size()),
        .pAttachments = blends.data()};
    const std::array dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size()),
        .pDynamicStates = dynamic_states.data()};
    // Chained through pNext in place of a render pass; with no depth-stencil descriptor the depth
    // format is undefined, meaning no depth attachment.
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = static_cast<std::uint32_t>(color_formats.size()),
        .pColorAttachmentFormats = color_formats.data(),
        .depthAttachmentFormat = depth ? detail::to_vulkan(depth->format) : VK_FORMAT_UNDEFINED};
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &rendering,
        .stageCount = static_cast<std::uint32_t>(stages.size()),
        .pStages = stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &input_assembly,
        .pViewportState = &viewport,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depth_stencil,
        .pColorBlendState = &color_blend,
        .pDynamicState = &dynamic,
        .layout = record->layout->layout};
    // On failure the record is dropped when the function returns, and the error names the Vulkan
    // call and its result.
    if (const VkResult result = vkCreateGraphicsPipelines(device.device, VK_NULL_HANDLE, 1, &info,
                                                          nullptr, &record->pipeline);
        result != VK_SUCCESS)
        return detail::failed("vkCreateGraphicsPipelines", result);
    // The label becomes the Vulkan object's debug name.
    device.name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(record->pipeline),
                descriptor.label);
    // Attachment count and depth presence are stored on the record only after creation has
    // succeeded.
    record->color_targets = static_cast<std::uint32_t>(color_formats.size());
    record->depth = depth.has_value();
    return Access::make<RenderPipeline>(std::move(record));
}

// Follows the render path with a single compute stage: a missing layout or module is reported and
// returns a pipeline with no Vulkan object, and only a failing vkCreateComputePipelines becomes an
// error.
std::expected<ComputePipeline, Error> Device::create_compute_pipeline(
    const ComputePipelineDescriptor& descriptor) {
    auto& device = *m_state;
    if (descriptor.label.empty()) device.report("a compute pipeline was created without a label");
    auto record = std::make_shared<detail::ComputePipelineRecord>(m_state, descriptor.label);
    if (!descriptor.layout || !descriptor.compute.module) {
        device.report(fmt::format("compute pipeline \"{}\" lacks a layout or shader",
                                  descriptor.label));
        return Access::make<ComputePipeline>(std::move(record));
    }
    record->layout = Access::record(*descriptor.layout);
    // entry and constants must stay alive until the create call, since info points into both.
    const std::string entry{descriptor.compute.entry_point};
    const Specialisation constants{descriptor.compute.constants};
    const VkComputePipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                  .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                  .module = Access::record(*descriptor.compute.module)->module,
                  .pName = entry.c_str(),
                  .pSpecializationInfo = constants.get()},
        .layout = record->layout->layout};
    if (const VkResult result = vkCreateComputePipelines(device.device, VK_NULL_HANDLE, 1, &info,
                                                         nullptr, &record->pipeline);
        result != VK_SUCCESS)
        return detail::failed("vkCreateComputePipelines", result);
    device.name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(record->pipeline),
                descriptor.label);
    return Access::make<ComputePipeline>(std::move(record));
}

}  // namespace quorvel::gpu

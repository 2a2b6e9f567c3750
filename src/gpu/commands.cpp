/*
 * Validates GPU passes, copies and query resolves and records them into a Vulkan command buffer
 * owned by an encoder record. Render and compute passes do not write to the command buffer as
 * their calls arrive. RenderPass and ComputePass append PassCommand values to a PassRecording, and
 * only PassRecording::end, reached through end() or the pass's destructor, moves textures to their
 * layouts and replays the list as vkCmd calls. Copies and query resolves write to the command
 * buffer at once, so check_open refuses them while a pass is open or after finish. Invalid calls
 * are reported to the device and then dropped; a render pass replay records which occlusion
 * queries it reset in the encoder's written_queries, which resolve_query_set reads.
 */
#include "gpu/commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "gpu/detail/state.h"

namespace quorvel::gpu {

namespace detail {

// The commands a pass records. Outside the anonymous namespace: PassRecording, which is
// declared in a header and so has external linkage, holds them.
struct SetPipeline {
    // This is a raw pointer. Each setter passes the shared record to the encoder's hold before it
    // pushes a command.
    const PipelineRecord* pipeline;
};
struct SetBindGroup {
    std::uint32_t index;
    // Null is never stored here, because set_bind_group dereferences the record before it pushes
    // the command.
    const BindGroupRecord* group;
};
struct SetVertexBuffer {
    std::uint32_t slot;
    const BufferRecord* buffer;
    // A byte offset already checked against the buffer's size, where an offset equal to the size
    // is accepted.
    std::uint64_t offset;
};
struct SetIndexBuffer {
    const BufferRecord* buffer;
    std::uint64_t offset;
    // Also fixes the element size used to check the offset's alignment: 2 bytes for Uint16,
    // otherwise 4.
    IndexFormat format;
};
struct SetViewport {
    // Already flipped by set_viewport: y is moved to the bottom edge and the height is negative.
    VkViewport viewport;
};
struct SetScissor {
    VkRect2D rect;
};
struct Draw {
    std::uint32_t vertex_count, instance_count, first_vertex, first_instance;
};
struct DrawIndexed {
    std::uint32_t index_count, instance_count, first_index;
    // Signed, as Vulkan's vertexOffset is, so indices can reach vertices before the buffer's first
    // bound vertex.
    std::int32_t base_vertex;
    std::uint32_t first_instance;
};
struct BeginQuery {
    // An index into the pass's query set. begin_occlusion_query allows each index only once per
    // pass.
    std::uint32_t index;
};
// Carries no index: replay ends the query that the last BeginQuery opened, and at most one is open
// at a time.
struct EndQuery {};
struct Dispatch {
    // Workgroup counts passed unchanged to vkCmdDispatch.
    std::uint32_t x, y, z;
};

using PassCommand = std::variant<SetPipeline, SetBindGroup, SetVertexBuffer, SetIndexBuffer,
                                 SetViewport, SetScissor, Draw, DrawIndexed, BeginQuery, EndQuery,
                                 Dispatch>;

namespace {

// Bounds the index of set_bind_group and sizes the replay arrays. Each index also owns one bit of
// the dirty mask in replay_render.
constexpr std::uint32_t max_bind_groups = 4;

}  // namespace

struct PassAttachment {
    std::shared_ptr<TextureViewRecord> view;
    // Only Load and Clear are told apart: any value other than Clear becomes
    // VK_ATTACHMENT_LOAD_OP_LOAD.
    LoadOp load = LoadOp::Clear;
    StoreOp store = StoreOp::Store;
    // Used only for colour attachments. Depth attachments are given an empty colour.
    Color clear;
    // The depth written on Clear. Stencil is always cleared to 0.
    float depth_clear = 1.0f;
    // A read-only depth is loaded, never stored, and stays in the depth read-only layout for the
    // whole pass.
    bool read_only = false;
};

// A pass is recorded as a list of commands and written into the command buffer when it ends:
// only then is every texture it binds known, so that layout changes can go before it.
struct PassRecording {
    // Shared with the CommandEncoder. Its pass_open flag is set while this recording is live and
    // cleared by end.
    std::shared_ptr<EncoderRecord> encoder;
    std::string label;
    bool compute = false;
    // Set once end has run, or when begin refused the pass. In both cases a later end does
    // nothing, so nothing is replayed twice.
    bool ended = false;
    // Set by the first set_pipeline. Draws and dispatches before that are reported and dropped, so
    // replay always has a pipeline.
    bool has_pipeline = false;
    // The query begun and not yet ended. end reports the pass if one is still open.
    std::optional<std::uint32_t> open_query;
    std::vector<PassAttachment> colors;
    std::optional<PassAttachment> depth;
    // Null unless the descriptor named an occlusion query set, and then begin_occlusion_query
    // refuses every index.
    const QuerySetRecord* queries = nullptr;
    std::vector<PassCommand> commands;
    // The attachments' size, once known.
    std::uint32_t width = 0, height = 0;

    DeviceState& device() const { return *encoder->device; }
    // Every problem is prefixed with the pass's label.
    void report(std::string_view problem) const {
        device().report(fmt::format("pass \"{}\": {}", label, problem));
    }
    void end();
    // Moves the textures of `groups` (and the attachments) to their layouts for one usage
    // scope, checking that no subresource is wanted in two layouts.
    void transition_textures(std::span<const BindGroupRecord* const> groups);
    void replay_render();
    void replay_compute();
};

// Depth32Float is the only depth format checked here. Sampled depth is read in the depth read-only
// layout and any other format in the shader read-only layout.
VkImageLayout sampled_layout(const TextureViewRecord& view) {
    return view.texture->format == TextureFormat::Depth32Float
               ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL
               : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

namespace {

// Copies the view's mip and layer window in the order SubresourceRange takes it.
SubresourceRange range_of(const TextureViewRecord& view) {
    return {view.base_mip, view.mip_count, view.base_layer, view.layer_count};
}

}  // namespace

// The key is the texture plus mip * layers + layer. For example, mip 2, layer 3 of a 6-layer
// texture gives 15, so the same subresource reached through two views is still caught. A conflict
// is reported but not dropped: both uses still reach the encoder, once per view.
void PassRecording::transition_textures(std::span<const BindGroupRecord* const> groups) {
    // Every texture subresource a pass touches has one layout for the whole pass.
    std::map<std::pair<const TextureRecord*, std::size_t>, VkImageLayout> wanted;
    std::vector<std::pair<std::shared_ptr<TextureRecord>, std::pair<SubresourceRange, VkImageLayout>>>
        uses;
    const auto want = [&](const TextureViewRecord& view, VkImageLayout layout) {
        const auto& texture = *view.texture;
        for (std::uint32_t m = view.base_mip; m < view.base_mip + view.mip_count; ++m)
            for (std::uint32_t l = view.base_layer; l < view.base_layer + view.layer_count; ++l) {
                // try_emplace keeps the first layout asked for, so a later different request is
                // only compared against it.
                auto [it, inserted] =
                    wanted.try_emplace({&texture, std::size_t{m} * texture.layers + l}, layout);
                if (!inserted && it->second != layout)
                    report(fmt::format("texture \"{}\" is used in two ways in one pass",
                                       texture.label));
            }
        // One use per view, not per subresource, since use_texture takes a whole range.
        uses.push_back({view.texture, {range_of(view), layout}});
    };
    for (const auto& color : colors) want(*color.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (depth)
        want(*depth->view, depth->read_only ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL
                                            : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    for (const auto* group : groups) {
        // Null slots are skipped, because compute passes hand over their fixed array with unset
        // slots.
        if (!group) continue;
        for (const auto& view : group->sampled_views) want(*view, sampled_layout(*view));
        for (const auto& view : group->storage_views) want(*view, VK_IMAGE_LAYOUT_GENERAL);
    }
    std::vector<VkImageMemoryBarrier2> barriers;
    // The encoder turns each use into barriers for the subresources whose current layout differs.
    // All of them are then issued together in one barrier call.
    for (const auto& [texture, use] : uses)
        encoder->use_texture(texture, use.first, use.second, barriers);
    encoder->barrier(barriers);
}

void PassRecording::end() {
    // Both end() and the destructor call this, and the flag makes the second call do nothing.
    if (ended) return;
    ended = true;
    // Clears the flag before replay, so the encoder accepts copies and new passes once this pass
    // has ended.
    encoder->pass_open = false;
    if (open_query) report("an occlusion query is still open at the end of the pass");
    if (compute) {
        replay_compute();
        return;
    }
    // A render pass is one usage scope: every group it binds, whenever it is bound.
    std::vector<const BindGroupRecord*> groups;
    // Every group bound anywhere in the pass is gathered first. All transitions can then go before
    // vkCmdBeginRendering, since none are recorded between it and vkCmdEndRendering.
    for (const auto& command : commands)
        if (const auto* set = std::get_if<SetBindGroup>(&command)) groups.push_back(set->group);
    transition_textures(groups);
    replay_render();
}

// Writes the recorded pass into the encoder's command buffer: query resets, then the rendering
// scope with a full-attachment viewport and scissor, then each command in order.
void PassRecording::replay_render() {
    VkCommandBuffer cb = encoder->commands;
    auto& dev = device();
    // Vulkan does not allow vkCmdResetQueryPool inside a rendering scope, so every query this pass
    // begins is reset up front. Marking it in written_queries tells resolve_query_set that the
    // query holds a result.
    if (queries) {
        auto& written = encoder->written_queries[queries];
        written.resize(queries->count, false);
        for (const auto& command : commands)
            if (const auto* begin = std::get_if<BeginQuery>(&command)) {
                vkCmdResetQueryPool(cb, queries->pool, begin->index, 1);
                written[begin->index] = true;
            }
    }

    // begin_render_pass ends any pass that has neither colours nor depth, so when there are no
    // colours depth is set here.
    const PassAttachment& first = colors.empty() ? *depth : colors.front();
    const auto& texture = *first.view->texture;
    // The render area is the base mip's size, because attachment views are limited to one mip and
    // one layer.
    const std::uint32_t width = texture.mip_width(first.view->base_mip);
    const std::uint32_t height = texture.mip_height(first.view->base_mip);

    std::vector<VkRenderingAttachmentInfo> color_infos;
    for (const auto& color : colors) {
        VkRenderingAttachmentInfo info{
            .sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
            .imageView = color.view->view,
            .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
            .loadOp = color.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                  : VK_ATTACHMENT_LOAD_OP_LOAD,
            .storeOp = color.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                     : VK_ATTACHMENT_STORE_OP_DONT_CARE};
        info.clearValue.color.float32[0] = static_cast<float>(color.clear.r);
        info.clearValue.color.float32[1] = static_cast<float>(color.clear.g);
        info.clearValue.color.float32[2] = static_cast<float>(color.clear.b);
        info.clearValue.color.float32[3] = static_cast<float>(color.clear.a);
        color_infos.push_back(info);
    }
    VkRenderingAttachmentInfo depth_info{.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    // STORE_OP_NONE leaves the read-only depth's contents as they were loaded.
    if (depth && depth->read_only) {
        depth_info.imageView = depth->view->view;
        depth_info.imageLayout = VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL;
        depth_info.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth_info.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
    } else if (depth) {
        depth_info.imageView = depth->view->view;
        depth_info.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depth_info.loadOp = depth->load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                         : VK_ATTACHMENT_LOAD_OP_LOAD;
        depth_info.storeOp = depth->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                            : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        depth_info.clearValue.depthStencil = {depth->depth_clear, 0};
    }
    // layerCount is 1 because every attachment view has exactly one layer.
    const VkRenderingInfo rendering{
        .sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
        .renderArea = {{0, 0}, {width, height}},
        .layerCount = 1,
        .colorAttachmentCount = static_cast<std::uint32_t>(color_infos.size()),
        .pColorAttachments = color_infos.data(),
        .pDepthAttachment = depth ? &depth_info : nullptr};
    vkCmdBeginRendering(cb, &rendering);
    // A negative height puts clip-space y up and texel row 0 at the top.
    const VkViewport viewport{0.0f, static_cast<float>(height), static_cast<float>(width),
                              -static_cast<float>(height), 0.0f, 1.0f};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {width, height}};
    // Viewport and scissor are reset to the whole attachment before any recorded command, so a
    // pass that never sets them still covers the full target.
    vkCmdSetScissor(cb, 0, 1, &scissor);

    const PipelineRecord* pipeline = nullptr;
    std::array<const BindGroupRecord*, max_bind_groups> groups{};
    // One bit per bind-group index that must be rebound before the next draw.
    std::uint32_t dirty = 0;
    std::uint32_t query = 0;
    // Runs before every draw. It checks each group the current pipeline's layout expects and binds
    // only those marked dirty, then clears the mask. A missing group is reported and skipped, and
    // a mismatched layout is reported but still bound.
    const auto flush = [&] {
        const auto& layout_groups = pipeline->layout->groups;
        for (std::uint32_t i = 0; i < layout_groups.size(); ++i) {
            if (!groups[i]) {
                report(fmt::format("draw without bind group {}", i));
                continue;
            }
            if (groups[i]->layout != layout_groups[i])
                report(fmt::format("bind group \"{}\" does not match pipeline \"{}\" at {}",
                                   groups[i]->label, pipeline->label, i));
            if (dirty & (1u << i))
                vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                        pipeline->layout->layout, i, 1, &groups[i]->set, 0,
                                        nullptr);
        }
        dirty = 0;
    };
    for (const auto& command : commands) {
        if (const auto* c = std::get_if<SetPipeline>(&command)) {
            pipeline = c->pipeline;
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
            // A new pipeline may have a new layout, so every group is marked for rebinding,
            // including groups set before the switch.
            dirty = ~0u;
        } else if (const auto* c = std::get_if<SetBindGroup>(&command)) {
            groups[c->index] = c->group;
            dirty |= 1u << c->index;
        } else if (const auto* c = std::get_if<SetVertexBuffer>(&command)) {
            vkCmdBindVertexBuffers(cb, c->slot, 1, &c->buffer->buffer, &c->offset);
        } else if (const auto* c = std::get_if<SetIndexBuffer>(&command)) {
            vkCmdBindIndexBuffer(cb, c->buffer->buffer, c->offset,
                                 c->format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16
                                                                  : VK_INDEX_TYPE_UINT32);
        } else if (const auto* c = std::get_if<SetViewport>(&command)) {
            vkCmdSetViewport(cb, 0, 1, &c->viewport);
        } else if (const auto* c = std::get_if<SetScissor>(&command)) {
            vkCmdSetScissor(cb, 0, 1, &c->rect);
        } else if (const auto* c = std::get_if<Draw>(&command)) {
            flush();
            vkCmdDraw(cb, c->vertex_count, c->instance_count, c->first_vertex, c->first_instance);
        } else if (const auto* c = std::get_if<DrawIndexed>(&command)) {
            flush();
            vkCmdDrawIndexed(cb, c->index_count, c->instance_count, c->first_index,
                             c->base_vertex, c->first_instance);
        } else if (const auto* c = std::get_if<BeginQuery>(&command)) {
            // Kept so the matching EndQuery, which has no index, ends the same query.
            query = c->index;
            // The precise bit is asked for only when the device state allows precise occlusion.
            vkCmdBeginQuery(cb, queries->pool, query,
                            dev.precise_occlusion ? VK_QUERY_CONTROL_PRECISE_BIT : 0);
        } else if (std::holds_alternative<EndQuery>(command)) {
            vkCmdEndQuery(cb, queries->pool, query);
        }
    }
    vkCmdEndRendering(cb);
}

// Unlike render replay, there is no dirty mask and no single transition for the whole pass.
// Transitions and bindings are redone in full at every dispatch, from the group slots set so far.
void PassRecording::replay_compute() {
    VkCommandBuffer cb = encoder->commands;
    const PipelineRecord* pipeline = nullptr;
    std::array<const BindGroupRecord*, max_bind_groups> groups{};
    for (const auto& command : commands) {
        if (const auto* c = std::get_if<SetPipeline>(&command)) {
            pipeline = c->pipeline;
            vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
        } else if (const auto* c = std::get_if<SetBindGroup>(&command)) {
            groups[c->index] = c->group;
        } else if (const auto* c = std::get_if<Dispatch>(&command)) {
            // Each dispatch is a usage scope of its own: it sees what the one before it wrote,
            // and a texture written by one dispatch may be sampled by the next.
            const auto& layout_groups = pipeline->layout->groups;
            // Only the slots the pipeline's layout uses are transitioned. For example, a layout
            // with 2 groups passes slots 0 and 1, and the span is never longer than the 4-slot
            // array.
            transition_textures(
                std::span{groups}.first(std::min(layout_groups.size(), groups.size())));
            for (std::uint32_t i = 0; i < layout_groups.size(); ++i) {
                if (!groups[i]) {
                    report(fmt::format("dispatch without bind group {}", i));
                    continue;
                }
                // Every group is rebound at every dispatch, even when nothing changed since the
                // last one.
                vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE,
                                        pipeline->layout->layout, i, 1, &groups[i]->set, 0,
                                        nullptr);
            }
            vkCmdDispatch(cb, c->x, c->y, c->z);
        }
    }
}

}  // namespace detail

using detail::Access;

// ---- render pass ----------------------------------------------------------------------------

RenderPass::RenderPass(std::unique_ptr<detail::PassRecording> recording)
    : m_recording{std::move(recording)} {}
// A moved-from pass is left with a null recording, so its destructor and end do nothing.
RenderPass::RenderPass(RenderPass&&) noexcept = default;
// A pass that is never ended explicitly is still replayed when it goes out of scope.
RenderPass::~RenderPass() {
    if (m_recording) m_recording->end();
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    const auto& record = Access::record(pipeline);
    m_recording->encoder->hold(record);
    m_recording->has_pipeline = true;
    m_recording->commands.push_back(detail::SetPipeline{record.get()});
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    if (index >= detail::max_bind_groups)
        return m_recording->report(fmt::format("bind group index {} is too large", index));
    const auto& record = Access::record(group);
    m_recording->encoder->hold(record);
    m_recording->commands.push_back(detail::SetBindGroup{index, record.get()});
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::uint64_t) {
    const auto& record = Access::record(buffer);
    // An offset equal to the buffer's size passes, which leaves zero bytes to read.
    if (!has(record->usage, BufferUsage::Vertex) || offset > record->size)
        return m_recording->report(
            fmt::format("buffer \"{}\" bound as vertices without the vertex usage or past its end",
                        record->label));
    m_recording->encoder->hold(record);
    m_recording->commands.push_back(detail::SetVertexBuffer{slot, record.get(), offset});
}

void RenderPass::set_index_buffer(const Buffer& buffer, std::uint64_t offset, std::uint64_t,
                                  IndexFormat format) {
    const auto& record = Access::record(buffer);
    // The offset must be a multiple of the index size. For example, offset 6 passes for Uint16 but
    // is reported for Uint32.
    const std::uint64_t index_size = format == IndexFormat::Uint16 ? 2 : 4;
    if (!has(record->usage, BufferUsage::Index) || offset > record->size ||
        offset % index_size != 0)
        return m_recording->report(fmt::format(
            "buffer \"{}\" bound as indices without the index usage or at a bad offset",
            record->label));
    m_recording->encoder->hold(record);
    m_recording->commands.push_back(detail::SetIndexBuffer{record.get(), offset, format});
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth,
                              float max_depth) {
    auto& r = *m_recording;
    const auto finite = [](float v) { return std::isfinite(v); };
    // The comparisons are written as !(a > b), so NaN fails them too. A NaN width, or a NaN
    // min_depth or max_depth, is reported like a value out of range.
    if (!finite(x) || !finite(y) || !(width > 0.0f) || !(height > 0.0f) || !finite(width) ||
        !finite(height) || !(min_depth >= 0.0f) || !(max_depth <= 1.0f) || min_depth > max_depth)
        return r.report(fmt::format("viewport ({}, {}, {}, {}, depth {}..{}) is invalid", x, y,
                                    width, height, min_depth, max_depth));
    // A negative height keeps clip-space y up with texel row 0 at the top, as for the whole
    // attachment.
    r.commands.push_back(detail::SetViewport{{x, y + height, width, -height, min_depth,
                                              max_depth}});
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
    auto& r = *m_recording;
    // Each subtraction runs only after its bound is checked, so it cannot wrap. For example, with
    // width 1920, x 1900 and width 30 gives 30 > 20 and is reported. Before any attachment is
    // known, width and height are 0, and any non-empty rectangle fails.
    if (x > r.width || width > r.width - x || y > r.height || height > r.height - y)
        return r.report(fmt::format("scissor rectangle ({}, {}, {}, {}) leaves the {} x {} "
                                    "attachments",
                                    x, y, width, height, r.width, r.height));
    r.commands.push_back(detail::SetScissor{
        {{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {width, height}}});
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count,
                      std::uint32_t first_vertex, std::uint32_t first_instance) {
    // Only whether a pipeline was ever set is checked here; whether its bind groups fit is checked
    // at replay.
    if (!m_recording->has_pipeline) return m_recording->report("draw without a pipeline");
    m_recording->commands.push_back(
        detail::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                              std::uint32_t first_index, std::int32_t base_vertex,
                              std::uint32_t first_instance) {
    if (!m_recording->has_pipeline) return m_recording->report("draw without a pipeline");
    m_recording->commands.push_back(
        detail::DrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

void RenderPass::begin_occlusion_query(std::uint32_t index) {
    auto& r = *m_recording;
    // Refused when the pass has no query set, the index is past the set's count, or another query
    // is still open.
    if (!r.queries || index >= r.queries->count || r.open_query)
        return r.report(fmt::format("occlusion query {} cannot begin here", index));
    // A query may be begun only once per pass, because replay resets each begun index once, before
    // rendering starts.
    for (const auto& command : r.commands)
        if (const auto* begin = std::get_if<detail::BeginQuery>(&command);
            begin && begin->index == index)
            return r.report(fmt::format("occlusion query {} is used twice", index));
    r.open_query = index;
    r.commands.push_back(detail::BeginQuery{index});
}

void RenderPass::end_occlusion_query() {
    auto& r = *m_recording;
    if (!r.open_query) return r.report("no occlusion query to end");
    r.open_query.reset();
    r.commands.push_back(detail::EndQuery{});
}

void RenderPass::end() {
    if (m_recording) m_recording->end();
}

// ---- compute pass ---------------------------------------------------------------------------

ComputePass::ComputePass(std::unique_ptr<detail::PassRecording> recording)
    : m_recording{std::move(recording)} {}
ComputePass::ComputePass(ComputePass&&) noexcept = default;
ComputePass::~ComputePass() {
    if (m_recording) m_recording->end();
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    const auto& record = Access::record(pipeline);
    m_recording->encoder->hold(record);
    m_recording->has_pipeline = true;
    m_recording->commands.push_back(detail::SetPipeline{record.get()});
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    if (index >= detail::max_bind_groups)
        return m_recording->report(fmt::format("bind group index {} is too large", index));
    const auto& record = Access::record(group);
    m_recording->encoder->hold(record);
    m_recording->commands.push_back(detail::SetBindGroup{index, record.get()});
}

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!m_recording->has_pipeline) return m_recording->report("dispatch without a pipeline");
    m_recording->commands.push_back(detail::Dispatch{x, y, z});
}

void ComputePass::end() {
    if (m_recording) m_recording->end();
}

// ---- encoder --------------------------------------------------------------------------------

CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& descriptor) {
    // A missing label is reported, but the encoder is still created.
    if (descriptor.label.empty()) m_state->report("a command encoder was created without a label");
    return Access::make<CommandEncoder>(m_state->new_encoder(m_state, descriptor.label));
}

namespace {

// Reports and returns false while a pass is recording or after finish. Every copy, resolve and
// pass start checks this first.
bool check_open(const detail::EncoderRecord& encoder) {
    if (encoder.pass_open || encoder.finished) {
        encoder.device->report(fmt::format(
            "command encoder \"{}\" is recording a pass or finished", encoder.label));
        return false;
    }
    return true;
}

}  // namespace

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
    auto recording = std::make_unique<detail::PassRecording>();
    recording->encoder = m_record;
    recording->label = descriptor.label;
    // A refused pass is returned already ended. Its calls are still recorded, but end never
    // replays them, and pass_open stays as it was.
    if (!check_open(*m_record)) {
        recording->ended = true;
        return RenderPass{std::move(recording)};
    }
    m_record->pass_open = true;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    // Accepts only one-mip, one-layer views of render-attachment textures whose depth format
    // matches the slot. Each accepted view's base-mip size is compared with the previous one; a
    // differing size is reported but the view is still attached.
    const auto attach = [&](const TextureView* view, bool depth) -> std::shared_ptr<detail::TextureViewRecord> {
        if (!view) {
            recording->report("an attachment has no view");
            return nullptr;
        }
        const auto& record = Access::record(*view);
        const auto& texture = *record->texture;
        const bool depth_format = texture.format == TextureFormat::Depth32Float;
        if (record->mip_count != 1 || record->layer_count != 1 ||
            !has(texture.usage, TextureUsage::RenderAttachment) || depth != depth_format) {
            recording->report(fmt::format("view \"{}\" cannot be this attachment", record->label));
            return nullptr;
        }
        const std::pair extent{texture.mip_width(record->base_mip),
                               texture.mip_height(record->base_mip)};
        if (size && *size != extent) recording->report("attachments differ in size");
        size = extent;
        // The encoder holds the view record, which stays reachable for replay after the descriptor
        // is gone.
        m_record->hold(record);
        return record;
    };
    // More than two colour targets are reported, yet every valid one is still attached.
    if (descriptor.color_attachments.size() > 2) recording->report("more than 2 colour targets");
    for (const auto& color : descriptor.color_attachments) {
        auto view = attach(color.view, false);
        // A rejected view is left out, and the pass continues with the other attachments.
        if (!view) continue;
        recording->colors.push_back({std::move(view), color.load_op, color.store_op,
                                     color.clear_value, 1.0f});
    }
    if (descriptor.depth_stencil_attachment) {
        const auto& d = *descriptor.depth_stencil_attachment;
        if (auto view = attach(d.view, true))
            recording->depth =
                detail::PassAttachment{std::move(view),      d.depth_load_op,
                                       d.depth_store_op,     {},
                                       d.depth_clear_value,  d.depth_read_only};
    }
    // The last accepted extent is kept. It feeds the scissor check, while replay computes the size
    // again from the first attachment.
    if (size) std::tie(recording->width, recording->height) = *size;
    // Without any attachment there is nothing to size a render area by, so the pass is ended and
    // pass_open is released at once.
    if (recording->colors.empty() && !recording->depth) {
        recording->report("a render pass needs an attachment");
        recording->ended = true;
        m_record->pass_open = false;
    }
    // The query set is attached even to a pass that was ended above, though such a pass never
    // replays.
    if (descriptor.occlusion_query_set) {
        const auto& queries = Access::record(*descriptor.occlusion_query_set);
        m_record->hold(queries);
        recording->queries = queries.get();
    }
    return RenderPass{std::move(recording)};
}

ComputePass CommandEncoder::begin_compute_pass(const ComputePassDescriptor& descriptor) {
    auto recording = std::make_unique<detail::PassRecording>();
    recording->encoder = m_record;
    recording->label = descriptor.label;
    recording->compute = true;
    // A refused compute pass is returned already ended, just as begin_render_pass does.
    if (!check_open(*m_record)) recording->ended = true;
    else m_record->pass_open = true;
    return ComputePass{std::move(recording)};
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                                           const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
    if (!check_open(*m_record)) return;
    const auto& from = Access::record(source);
    const auto& to = Access::record(destination);
    // The offsets are checked before the subtractions that depend on them, so nothing wraps. For
    // example, a 100-byte source with offset 90 and size 20 fails on 20 > 10.
    if (!has(from->usage, BufferUsage::CopySrc) || !has(to->usage, BufferUsage::CopyDst) ||
        source_offset > from->size || size > from->size - source_offset ||
        destination_offset > to->size || size > to->size - destination_offset) {
        m_record->device->report(fmt::format("copy of {} bytes from \"{}\" to \"{}\" is out of "
                                             "range or lacks copy usages",
                                             size, from->label, to->label));
        return;
    }
    // A zero-byte copy is validated but writes nothing to the command buffer.
    if (size == 0) return;
    m_record->hold(from);
    m_record->write(to);
    // A barrier with no image barriers is recorded before the copy, after the source is held and
    // the destination marked as written.
    m_record->barrier({});
    const VkBufferCopy region{source_offset, destination_offset, size};
    vkCmdCopyBuffer(m_record->commands, from->buffer, to->buffer, 1, &region);
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source,
                                            const TexelCopyBufferInfo& destination,
                                            Extent3d size) {
    if (!check_open(*m_record)) return;
    auto& device = *m_record->device;
    if (!source.texture || !destination.buffer) return device.report("copy without a resource");
    const auto& texture = Access::record(*source.texture);
    const auto& buffer = Access::record(*destination.buffer);
    const auto& layout = destination.layout;
    const std::uint32_t texel = texel_size(texture->format);
    const std::uint32_t mip = source.mip_level;
    const bool is_3d = texture->dimension == TextureDimension::D3;
    const auto& origin = source.origin;
    // rows_per_image 0 means tightly packed images of size.height rows.
    const std::uint32_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
    const bool in_texture = texture->contains(mip, origin, size);
    const std::uint64_t needed = detail::linear_copy_bytes(size, layout.bytes_per_row, rows, texel);
    // For example, RGBA8 with 4-byte texels and bytes_per_row 256 allows a width of up to 64.
    // bytes_per_row 258 is rejected because it is not a multiple of 4.
    if (!has(texture->usage, TextureUsage::CopySrc) || !has(buffer->usage, BufferUsage::CopyDst) ||
        !in_texture || layout.bytes_per_row % texel != 0 ||
        layout.bytes_per_row < size.width * texel || rows < size.height ||
        layout.offset % texel != 0 || layout.offset > buffer->size ||
        needed > buffer->size - layout.offset) {
        device.report(fmt::format("copy from texture \"{}\" to buffer \"{}\" is out of range, "
                                  "lacks copy usages or has a bad row layout",
                                  texture->label, buffer->label));
        return;
    }
    if (needed == 0) return;
    m_record->write(buffer);
    std::vector<VkImageMemoryBarrier2> barriers;
    // For a 3D texture, depth is a z range inside one layer, so the range is layer 0, count 1. For
    // array textures, origin.z and the depth count select layers.
    m_record->use_texture(texture,
                          {mip, 1, is_3d ? 0 : origin.z, is_3d ? 1 : size.depth_or_array_layers},
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, barriers);
    m_record->barrier(barriers);
    const VkBufferImageCopy region{
        .bufferOffset = layout.offset,
        .bufferRowLength = layout.bytes_per_row / texel,
        .bufferImageHeight = rows,
        .imageSubresource = {texture->aspect(), mip, is_3d ? 0 : origin.z,
                             is_3d ? 1 : size.depth_or_array_layers},
        .imageOffset = {static_cast<std::int32_t>(origin.x), static_cast<std::int32_t>(origin.y),
                        is_3d ? static_cast<std::int32_t>(origin.z) : 0},
        .imageExtent = {size.width, size.height, is_3d ? size.depth_or_array_layers : 1}};
    vkCmdCopyImageToBuffer(m_record->commands, texture->image,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer, 1, &region);
}

void CommandEncoder::resolve_query_set(const QuerySet& set, std::uint32_t first,
                                       std::uint32_t count, const Buffer& destination,
                                       std::uint64_t destination_offset) {
    if (!check_open(*m_record)) return;
    const auto& queries = Access::record(set);
    const auto& buffer = Access::record(destination);
    // Each result is written as one 64-bit value, so 5 queries need 40 bytes.
    const std::uint64_t bytes = std::uint64_t{count} * 8;
    // The destination offset must be a multiple of 256, and the query range must lie inside the
    // set.
    if (first > queries->count || count > queries->count - first ||
        !has(buffer->usage, BufferUsage::QueryResolve) || destination_offset % 256 != 0 ||
        destination_offset > buffer->size || bytes > buffer->size - destination_offset) {
        m_record->device->report(fmt::format("resolving queries of \"{}\" into \"{}\" is out of "
                                             "range or lacks the query-resolve usage",
                                             queries->label, buffer->label));
        return;
    }
    if (count == 0) return;
    m_record->hold(queries);
    m_record->write(buffer);
    m_record->barrier({});
    // Queries no pass of this encoder wrote were never reset: waiting on them would hang, so
    // they resolve to zero samples instead.
    const auto found = m_record->written_queries.find(queries.get());
    const auto written = [&](std::uint32_t q) {
        return found != m_record->written_queries.end() && q < found->second.size() &&
               found->second[q];
    };
    // Splits [first, first + count) into runs of written or unwritten queries. Written runs are
    // copied, waiting for results, and unwritten runs are zero-filled at 8 bytes a query. For
    // example, written flags T,T,F,F,T from 0 copy 2 results at +0, fill 16 bytes at +16 and copy
    // 1 result at +32.
    std::uint32_t q = first;
    while (q < first + count) {
        const bool run_written = written(q);
        std::uint32_t end = q;
        while (end < first + count && written(end) == run_written) ++end;
        const std::uint64_t offset = destination_offset + std::uint64_t{q - first} * 8;
        if (run_written)
            vkCmdCopyQueryPoolResults(m_record->commands, queries->pool, q, end - q,
                                      buffer->buffer, offset, 8,
                                      VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        else
            vkCmdFillBuffer(m_record->commands, buffer->buffer, offset,
                            std::uint64_t{end - q} * 8, 0);
        q = end;
    }
}

// Ends the encoder only when no pass is open and it is not already finished. Otherwise the problem
// is reported, but a CommandBuffer for the same record is still returned.
CommandBuffer CommandEncoder::finish() {
    if (check_open(*m_record)) {
        m_record->end();
        m_record->finished = true;
    }
    return Access::make<CommandBuffer>(m_record);
}

}  // namespace quorvel::gpu

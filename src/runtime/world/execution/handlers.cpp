#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

namespace quorvel::world {

namespace {

using runtime::FrameRequest;
using runtime::FrameResponse;
using runtime::Value;

runtime::FrameReply failure(const DispatchError& error) {
    return std::unexpected(error.to_string());
}

runtime::FrameReply reply(Value value) {
    return FrameResponse{FrameResponse::Value{std::move(value)}};
}

// A request about another object than the running one: served once the world reaches other
// objects' fields through their contexts.
runtime::FrameReply foreign_object(std::uint32_t context) {
    return std::unexpected(
        fmt::format("fields of object {} cannot be reached", static_cast<std::int32_t>(context)));
}

}  // namespace

runtime::FrameReply ScriptRuntime::answer_request(const ScriptContext& context,
                                                  FrameRequest request, bool state_code) {
    if (auto* call = std::get_if<FrameRequest::Call>(&request.kind)) {
        // State code calls as if from outside any function; a function body one level deeper.
        const ScriptContext inner{context.actor, context.class_object, context.script,
                                  context.properties, context.actions,
                                  state_code ? 1 : context.depth + 1};
        const auto changes = state_changes.find(context.actor);
        const std::uint64_t changes_before = changes == state_changes.end() ? 0 : changes->second;
        auto output = dispatch_context_call(inner, call->context, call->call, call->arguments);
        if (!output) return failure(output.error());
        if (state_code) {
            const auto after = state_changes.find(context.actor);
            const std::uint64_t changes_after = after == state_changes.end() ? 0 : after->second;
            if (pending_latent || changes_after != changes_before)
                return FrameResponse{FrameResponse::Latent{std::move(output->value)}};
        }
        if (output->changed.empty()) return reply(std::move(output->value));
        return FrameResponse{
            FrameResponse::ValueWithOutputs{std::move(output->changed), std::move(output->value)}};
    }
    if (auto* name = std::get_if<FrameRequest::NameText>(&request.kind)) {
        auto text = runtime_name(*context.script.package, name->name);
        if (!text) return std::unexpected(std::move(text.error()));
        return reply(Value::string(std::move(*text)));
    }
    if (auto* object = std::get_if<FrameRequest::ObjectReference>(&request.kind)) {
        const auto id = resolve_reference(context.script, object->reference);
        if (!id) return failure(id.error());
        if (!*id) return reply(Value::object(0));
        const auto handle = object_handle(**id);
        if (!handle) return failure(handle.error());
        return reply(Value::object(*handle));
    }
    if (auto* field = std::get_if<FrameRequest::ContextField>(&request.kind)) {
        if (field->context != runtime::self_handle) return foreign_object(field->context);
        auto value = own_field(context, field->property, false);
        if (!value) return failure(value.error());
        return reply(std::move(*value));
    }
    if (auto* field = std::get_if<FrameRequest::ContextDefaultField>(&request.kind)) {
        if (field->context != runtime::self_handle) return foreign_object(field->context);
        auto value = own_field(context, field->property, true);
        if (!value) return failure(value.error());
        return reply(std::move(*value));
    }
    if (auto* field = std::get_if<FrameRequest::SetContextField>(&request.kind)) {
        if (field->context != runtime::self_handle) return foreign_object(field->context);
        auto done = set_own_field(context, field->property, std::move(field->value), false);
        if (!done) return failure(done.error());
        return reply(Value{});
    }
    if (auto* field = std::get_if<FrameRequest::SetContextDefaultField>(&request.kind)) {
        if (field->context != runtime::self_handle) return foreign_object(field->context);
        auto done = set_own_field(context, field->property, std::move(field->value), true);
        if (!done) return failure(done.error());
        return reply(Value{});
    }
    if (std::holds_alternative<FrameRequest::IteratorCall>(request.kind))
        return std::unexpected(std::string{"iterator functions cannot be called"});
    if (std::holds_alternative<FrameRequest::ObjectToString>(request.kind))
        return std::unexpected(std::string{"objects cannot be converted to text"});
    return std::unexpected(std::string{"objects cannot be cast"});
}

std::expected<Value, DispatchError> ScriptRuntime::own_field(const ScriptContext& context,
                                                             std::int32_t reference,
                                                             bool defaults) {
    const auto property = QUORVEL_TRY(resolve_reference(context.script, reference));
    if (!property) return Value{};
    if (!defaults) {
        if (const auto it = context.properties.find(*property); it != context.properties.end())
            return frame_value(it->second);
    }
    auto cached = class_defaults.find(object_id(context.class_object));
    if (cached == class_defaults.end()) {
        QUORVEL_TRY(load_class_defaults(context.class_object));
        cached = class_defaults.find(object_id(context.class_object));
    }
    if (const auto it = cached->second.find(*property); it != cached->second.end())
        return frame_value(it->second);
    const auto resolved = QUORVEL_TRY(resolve_object(*property));
    return QUORVEL_TRY(zero_field_value(resolved)).value_or(Value{});
}

std::expected<void, DispatchError> ScriptRuntime::set_own_field(const ScriptContext& context,
                                                                std::int32_t reference,
                                                                Value value, bool defaults) {
    const auto property = QUORVEL_TRY(resolve_reference(context.script, reference));
    if (!property)
        return fail(dispatch::UnresolvedObject{
            fmt::format("object reference {} names no property", reference)});
    StoredValue stored = QUORVEL_TRY(stored_value(context.script, value));
    if (!defaults) {
        context.properties.insert_or_assign(*property, std::move(stored));
        return {};
    }
    auto cached = class_defaults.find(object_id(context.class_object));
    if (cached == class_defaults.end()) {
        QUORVEL_TRY(load_class_defaults(context.class_object));
        cached = class_defaults.find(object_id(context.class_object));
    }
    cached->second.insert_or_assign(*property, std::move(stored));
    return {};
}

}  // namespace quorvel::world

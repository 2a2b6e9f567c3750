/*
 * Answers a running frame's requests for the world. Calls are dispatched with a copy of the
 * context one level deeper, or at depth 1 for state code. For state code a call also reports
 * Latent when a latent action is pending or the actor's state-change counter moved during the
 * call. The other request kinds each go straight to one world lookup, store, cast or iterator.
 * Every DispatchError reaches the frame only as text.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

namespace quorvel::world {

namespace {

using runtime::FrameRequest;
using runtime::FrameResponse;
using runtime::Value;

// The frame receives only the error's to_string text.
runtime::FrameReply failure(const DispatchError& error) {
    return std::unexpected(error.to_string());
}

// The frame names the call it made in front of the failure text it is given, so a failure of
// that very call (a native's, wrapped with its number by the native dispatch) hands over only
// its message: the call is named once.
runtime::FrameReply call_failure(const runtime::FunctionCall& call, const DispatchError& error) {
    // Unwraps only a Vm error whose source is a Call failure for this same call, with no context
    // added at either level; anything else keeps its full text.
    const auto* vm = error.get_if<dispatch::Vm>();
    const auto* failed = vm ? vm->source.get_if<runtime::Call>() : nullptr;
    if (failed && failed->call == call && error.context().empty() && vm->source.context().empty())
        return std::unexpected(failed->message);
    return failure(error);
}

runtime::FrameReply reply(Value value) {
    return FrameResponse{FrameResponse::Value{std::move(value)}};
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
        // A missing counter counts as 0, so an actor whose first state change happens inside this
        // call goes from 0 to 1 and is reported as changed.
        const std::uint64_t changes_before = changes == state_changes.end() ? 0 : changes->second;
        auto output = dispatch_context_call(inner, call->context, call->call, call->arguments);
        if (!output) return call_failure(call->call, output.error());
        if (state_code) {
            const auto after = state_changes.find(context.actor);
            const std::uint64_t changes_after = after == state_changes.end() ? 0 : after->second;
            // A Latent reply carries only the call's value; any changed out-arguments of that call
            // are dropped.
            if (pending_latent || changes_after != changes_before)
                return FrameResponse{FrameResponse::Latent{std::move(output->value)}};
        }
        // An empty change list gets a plain value reply.
        if (output->changed.empty()) return reply(std::move(output->value));
        return FrameResponse{
            FrameResponse::ValueWithOutputs{std::move(output->changed), std::move(output->value)}};
    }
    if (auto* name = std::get_if<FrameRequest::NameText>(&request.kind)) {
        // Name indices belong to a package, so the running script's package reads them; the error
        // here is already text, not a DispatchError.
        auto text = runtime_name(*context.script.package, name->name);
        if (!text) return std::unexpected(std::move(text.error()));
        return reply(Value::string(std::move(*text)));
    }
    // Context handles travel unsigned; the world reads them as signed, -1 the running object.
    const auto value_reply = [](std::expected<Value, DispatchError> value) -> runtime::FrameReply {
        if (!value) return failure(value.error());
        return reply(std::move(*value));
    };
    const auto done_reply = [](std::expected<void, DispatchError> done) -> runtime::FrameReply {
        if (!done) return failure(done.error());
        return reply(Value{});
    };
    if (auto* object = std::get_if<FrameRequest::ObjectReference>(&request.kind))
        return value_reply(object_reference_value(context.script, object->reference));
    if (auto* field = std::get_if<FrameRequest::ContextField>(&request.kind))
        return value_reply(context_field_value(context.actor,
                                               static_cast<std::int32_t>(field->context),
                                               context.script, field->property,
                                               context.properties));
    if (auto* field = std::get_if<FrameRequest::ContextDefaultField>(&request.kind))
        return value_reply(context_default_field_value(
            context.actor, static_cast<std::int32_t>(field->context), context.script,
            field->property));
    if (auto* field = std::get_if<FrameRequest::SetContextField>(&request.kind))
        return done_reply(set_context_field(context.actor,
                                            static_cast<std::int32_t>(field->context),
                                            context.script, field->property,
                                            std::move(field->value), context.properties,
                                            context.actions));
    if (auto* field = std::get_if<FrameRequest::SetContextDefaultField>(&request.kind))
        return done_reply(set_context_default_field(
            context.actor, static_cast<std::int32_t>(field->context), context.script,
            field->property, std::move(field->value)));
    if (auto* iterator = std::get_if<FrameRequest::IteratorCall>(&request.kind)) {
        // The running script's package resolves the iterator's class and name arguments, and its
        // failures are unwrapped the same way as a failed call's.
        auto values = dispatch_iterator_call(context.actor, iterator->context,
                                             context.script.package, iterator->call,
                                             iterator->arguments, context.properties);
        if (!values) return call_failure(iterator->call, values.error());
        return FrameResponse{FrameResponse::Iterator{std::move(*values)}};
    }
    if (auto* cast = std::get_if<FrameRequest::DynamicCast>(&request.kind))
        return value_reply(dynamic_cast_object(context.class_object, context.script,
                                               cast->class_reference, std::move(cast->value)));
    if (auto* cast = std::get_if<FrameRequest::MetaCast>(&request.kind))
        return value_reply(
            meta_cast(context.script, cast->class_reference, std::move(cast->value)));
    // Each other kind is taken to be ObjectToString: std::get throws std::bad_variant_access if it
    // is not, so a new request kind needs its own branch above.
    auto& text = std::get<FrameRequest::ObjectToString>(request.kind);
    return value_reply(object_to_string(context.actor, std::move(text.value)));
}

}  // namespace quorvel::world

/*
 * Routes script function calls. Native calls go to dispatch_native_call, virtual calls are found
 * by name on the actor, global calls by name on the class, and final calls through a direct object
 * reference; run_function then executes the body that was found. Arguments holding the running
 * object are first swapped for its handle. Arguments are also translated into the callee's package
 * whenever that package differs from the caller's, or the call is final. GetAxes and GetUnAxes are
 * the only natives reported as writing their arguments, and their outputs are computed here from
 * the rotator.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/frame/operations.h"

#include <algorithm>

namespace quorvel::world {

namespace {

using runtime::FunctionCall;
using runtime::Value;
using runtime::ValueKind;

// The two axis natives, the only numbers native_writes_arguments accepts.
constexpr std::uint16_t get_axes_native = 229;
constexpr std::uint16_t get_unaxes_native = 230;

std::unexpected<DispatchError> call_failure(const FunctionCall& call, std::string message) {
    return fail(dispatch::Vm{runtime::Error{runtime::Call{call, std::move(message)}}});
}

// The arguments with the running object's handle replaced by `handle`, held in `storage`.
std::span<const Value> concrete_arguments(std::span<const Value> arguments, std::int32_t handle,
                                          std::vector<Value>& storage) {
    // The returned span points into storage, so storage must outlive every use of it.
    storage.clear();
    for (const auto& argument : arguments) storage.push_back(concrete_self_value(argument, handle));
    return storage;
}

// The name a virtual or global call names in the calling package.
std::expected<std::string_view, DispatchError> call_name(const package::Package& package,
                                                         const FunctionCall& call,
                                                         std::int32_t index) {
    const auto& names = package.summary.names;
    // Negative or past-the-end name indices become a call failure and are never read.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size())
        return call_failure(call, "invalid function name");
    return std::string_view{names[static_cast<std::size_t>(index)].name};
}

}  // namespace

bool native_writes_arguments(std::uint16_t native) {
    return native == get_axes_native || native == get_unaxes_native;
}

std::expected<void, std::string> copy_native_output_arguments(std::uint16_t native,
                                                              std::span<const Value> arguments,
                                                              std::vector<Value>& outputs) {
    // Outputs start as a copy of the arguments; only slots 1 to 3 are overwritten, and only for
    // the axis natives.
    outputs.assign(arguments.begin(), arguments.end());
    if (!native_writes_arguments(native)) return {};
    const auto* rotator =
        arguments.size() == 4 ? arguments[0].get_if<ValueKind::Rotator>() : nullptr;
    if (!rotator)
        return std::unexpected(fmt::format("GetAxes expects a rotator and three vectors, found {}",
                                           runtime::kind_list(arguments)));
    const auto axes = runtime::operations::rotator_axes(*rotator);
    // GetAxes writes the three rotator axes as they are. GetUnAxes writes the transposed matrix,
    // so output i holds component i of each axis.
    if (native == get_axes_native) {
        for (std::size_t i = 0; i < 3; ++i)
            outputs[i + 1] = Value::vector(axes[i].x, axes[i].y, axes[i].z);
    } else {
        outputs[1] = Value::vector(axes[0].x, axes[1].x, axes[2].x);
        outputs[2] = Value::vector(axes[0].y, axes[1].y, axes[2].y);
        outputs[3] = Value::vector(axes[0].z, axes[1].z, axes[2].z);
    }
    return {};
}

std::expected<Value, std::string> ScriptRuntime::native(const NativeContext& context,
                                                        std::span<const Value> arguments) {
    // An unknown native number is an error naming that number, not a silent no-op.
    const NativeFunction* function = natives.find(context.number);
    if (!function) return std::unexpected(unimplemented_native_text(context.number));
    return (*function)(*this, context, arguments);
}

std::expected<CallOutput, DispatchError> ScriptRuntime::dispatch_call(
    const ScriptContext& context, const std::shared_ptr<const package::Package>& package,
    const FunctionCall& call, std::span<const Value> arguments) {
    // Code that runs on the actor itself may pass itself on as the running-object handle.
    std::vector<Value> concrete;
    // own_code_handle may give no handle, in which case self markers pass through unchanged.
    if (std::ranges::any_of(arguments, holds_self)) {
        if (const auto handle = QUORVEL_TRY(own_code_handle(context.actor, context.class_object)))
            arguments = concrete_arguments(arguments, *handle, concrete);
    }

    std::optional<ResolvedObject> function;
    bool always_translate = false;
    if (const auto* native = std::get_if<runtime::NativeCall>(&call)) {
        return dispatch_native_call(context, package, native->number, arguments);
    } else if (const auto* virtual_call = std::get_if<runtime::VirtualCall>(&call)) {
        const auto name = QUORVEL_TRY(call_name(*package, call, virtual_call->name));
        function = QUORVEL_TRY(find_actor_function(context.actor, context.class_object, name));
    } else if (const auto* global = std::get_if<runtime::GlobalCall>(&call)) {
        const auto name = QUORVEL_TRY(call_name(*package, call, global->name));
        function = QUORVEL_TRY(find_function(context.class_object, name));
    } else {
        // Any remaining alternative must be a FinalCall; std::get throws if the variant holds
        // something else.
        const auto reference = std::get<runtime::FinalCall>(call).function;
        // The reference is resolved relative to the calling package's object 0; when it resolves
        // to nothing, function stays empty.
        const auto id = QUORVEL_TRY(resolve_reference(ResolvedObject{package, 0}, reference));
        if (id) function = QUORVEL_TRY(resolve_object(*id));
        always_translate = true;
    }
    // A function that cannot be found makes the call do nothing and return an empty CallOutput.
    if (!function) return CallOutput{};

    std::vector<Value> translated;
    // Object-bearing values are re-expressed in the callee's package. translated backs the new
    // span and lives until the call ends.
    if (always_translate || function->package != package) {
        auto portable = portable_call_arguments(*package, *function->package, arguments, translated);
        if (!portable) return fail(dispatch::UnresolvedObject{std::move(portable.error())});
        arguments = *portable;
    }
    RunOutputs outputs;
    auto value = QUORVEL_TRY(run_function(context.actor, context.class_object, *function,
                                          arguments, context.properties, context.actions,
                                          context.depth, &outputs));
    // The outputs the run reports as changed are returned together with its value.
    return CallOutput{std::move(outputs.changed), std::move(value)};
}

runtime::FrameReply ScriptRuntime::execute_function_body(const ScriptContext& context,
                                                         runtime::FrameRequest request) {
    // Both entry points forward to answer_request and differ only in its flag: false here for
    // function bodies, true for ready state code.
    return answer_request(context, std::move(request), false);
}

runtime::FrameReply ScriptRuntime::execute_ready_state(const ScriptContext& context,
                                                       runtime::FrameRequest request) {
    return answer_request(context, std::move(request), true);
}

runtime::FrameReply WorldFrameHost::handle(runtime::FrameRequest request) {
    // The host's mode picks which of the two entry points answers each frame request.
    return m_mode == Mode::FunctionBody ? m_world->execute_function_body(*m_context,
                                                                         std::move(request))
                                        : m_world->execute_ready_state(*m_context,
                                                                       std::move(request));
}

}  // namespace quorvel::world

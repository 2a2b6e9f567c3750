/*
 * Runs one script function for an actor and hands back its value and its changed out-arguments.
 * execute_actor_function lends the actor's property map out of actor_properties, marks the actor
 * active and moves onto the script stack through run_script_work. It then goes through
 * execute_function_with_outputs and run_function to run_function_body. run_function_body either
 * dispatches a native or runs the bytecode in a Frame hosted by WorldFrameHost. Out-arguments
 * travel as (position, value) pairs sorted by position, holding only values that differ from the
 * arguments. On the way back, run_function turns the self handle in results into the actor's real
 * handle.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/frame/script_stack.h"

#include <algorithm>

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// A call whose depth is at or past this fails with CallDepth before its code is decoded; outermost
// calls start at 0, so depths 0 through 63 run.
constexpr std::size_t max_call_depth = 64;

// Set while this thread runs on the script stack, so nested entries run in place.
thread_local bool on_script_stack = false;

// Takes the actor out of the singular set when the call that put it there ends, on every path.
class SingularGuard {
public:
    // The caller inserts the actor into the set itself (the insert result tells it whether a
    // singular call is already running); the guard only erases it.
    SingularGuard(ActorSet& set, ActorIndex actor) : m_set{&set}, m_actor{actor} {}
    SingularGuard(const SingularGuard&) = delete;
    SingularGuard& operator=(const SingularGuard&) = delete;
    ~SingularGuard() { m_set->erase(m_actor); }

private:
    ActorSet* m_set;
    ActorIndex m_actor;
};

std::string_view package_text(const package::Package& package) {
    return package.name() ? std::string_view{*package.name()} : std::string_view{};
}


// Records that the argument at `position` leaves the call as `value`; a later record of the
// same position replaces an earlier one, and a value equal to the argument is no change.
// Positions past the arguments are dropped.
void record_output(runtime::ArgumentOutputs& changed, std::span<const Value> arguments,
                   std::uint32_t position, Value value) {
    if (position >= arguments.size()) return;
    // Keeps `changed` sorted by position: the new pair goes in front of the first entry at or past
    // its position. Example: with {(0,a),(3,b)}, recording position 1 as c (not equal to argument
    // 1) gives {(0,a),(1,c),(3,b)}; recording position 3 as a value equal to argument 3 then
    // erases (3,b).
    auto at = std::find_if(changed.begin(), changed.end(),
                           [&](const auto& entry) { return entry.first >= position; });
    const bool same = value == arguments[position];
    if (at != changed.end() && at->first == position) {
        if (same)
            changed.erase(at);
        else
            at->second = std::move(value);
    } else if (!same) {
        changed.emplace(at, position, std::move(value));
    }
}

}  // namespace

// Only the outermost entry switches stacks; its success flag is what run_on_script_stack returns,
// and an entry already on the stack always reports true.
bool ScriptRuntime::run_script_work(const std::function<void()>& work) {
    if (on_script_stack) {
        work();
        return true;
    }
    return runtime::run_on_script_stack([&] {
        // The flag is set only inside the script stack, so any run_script_work reached from within
        // `work` takes the in-place branch above instead of starting another stack.
        on_script_stack = true;
        work();
        on_script_stack = false;
    });
}

// Compares position by position over the shorter span only, so extra outputs or extra arguments
// are ignored. Example: arguments {1,2,3} and outputs {1,5} give the single change (1,5).
CallOutput CallOutput::from_arguments(Value value, std::span<const Value> arguments,
                                      std::span<const Value> outputs) {
    CallOutput out{{}, std::move(value)};
    const std::size_t count = std::min(arguments.size(), outputs.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!(arguments[i] == outputs[i]))
            out.changed.emplace_back(static_cast<std::uint32_t>(i), outputs[i]);
    return out;
}

// A second registration of the same number replaces the first.
void NativeTable::set(std::uint16_t number, NativeFunction function) {
    m_functions.insert_or_assign(number, std::move(function));
}

// Null when no function is registered under the number.
const NativeFunction* NativeTable::find(std::uint16_t number) const {
    const auto it = m_functions.find(number);
    return it == m_functions.end() ? nullptr : &it->second;
}

// The number prints in hex, zero-padded to three digits: 171 gives "native 0x0ab is not
// implemented".
std::string unimplemented_native_text(std::uint16_t number) {
    return fmt::format("native 0x{:03x} is not implemented", number);
}

// A Name value is an index into its own package's name table, so it has to be read with that
// package; NameText already carries its text, and None reads as "None". Example: index 40 in a
// package with 12 names fails with "name index 40 is outside the 12 names of ...".
std::expected<std::string, std::string> runtime_name(const package::Package& package,
                                                     const Value& value) {
    switch (value.kind()) {
    case ValueKind::None:
        return std::string{"None"};
    case ValueKind::Name: {
        const auto index = value.get_if<ValueKind::Name>()->index;
        const auto& names = package.summary.names;
        if (index >= names.size())
            return std::unexpected(fmt::format("name index {} is outside the {} names of {}",
                                               index, names.size(), package_text(package)));
        return names[index].name;
    }
    case ValueKind::NameText:
        return value.get_if<ValueKind::NameText>()->text;
    default:
        return std::unexpected(fmt::format("expected name, found {}", value.kind_name()));
    }
}

// Rewrites every Name, at any depth inside structs and arrays, into NameText, so the value no
// longer needs the source package's name table; other kinds come back unchanged. The first name
// that cannot be read fails the whole value.
std::expected<Value, std::string> portable_call_value(const package::Package& package,
                                                      const Value& value) {
    switch (value.kind()) {
    case ValueKind::Name:
        return Value::name_text(QUORVEL_TRY(runtime_name(package, value)));
    case ValueKind::Struct: {
        runtime::ValueStruct members;
        for (const auto& [name, member] : *value.get_if<ValueKind::Struct>())
            members.emplace(name, QUORVEL_TRY(portable_call_value(package, member)));
        return Value::structure(std::move(members));
    }
    case ValueKind::Array: {
        runtime::ValueArray elements;
        for (const auto& element : *value.get_if<ValueKind::Array>())
            elements.push_back(QUORVEL_TRY(portable_call_value(package, element)));
        return Value::array(std::move(elements));
    }
    default:
        return value;
    }
}

std::expected<std::span<const Value>, std::string> portable_call_arguments(
    const package::Package& source, const package::Package& target,
    std::span<const Value> arguments, std::vector<Value>& converted) {
    // Same package by address or by name: the names already mean the same thing, so the caller's
    // span is returned untouched and `converted` is left alone.
    if (&source == &target || package_text(source) == package_text(target)) return arguments;
    // On the converting path the returned span points into `converted`, which the caller owns: it
    // must outlive the span and not be changed while the span is used.
    converted.clear();
    for (const auto& argument : arguments)
        converted.push_back(QUORVEL_TRY(portable_call_value(source, argument)));
    return std::span<const Value>{converted};
}

// Replaces every object equal to self_object_handle, at any depth inside structs and arrays, with
// `handle`; everything else is copied unchanged.
Value concrete_self_value(const Value& value, std::int32_t handle) {
    switch (value.kind()) {
    case ValueKind::Object:
        return value.get_if<ValueKind::Object>()->handle == self_object_handle
                   ? Value::object(handle)
                   : value;
    case ValueKind::Struct: {
        runtime::ValueStruct members;
        for (const auto& [name, member] : *value.get_if<ValueKind::Struct>())
            members.emplace(name, concrete_self_value(member, handle));
        return Value::structure(std::move(members));
    }
    case ValueKind::Array: {
        runtime::ValueArray elements;
        for (const auto& element : *value.get_if<ValueKind::Array>())
            elements.push_back(concrete_self_value(element, handle));
        return Value::array(std::move(elements));
    }
    default:
        return value;
    }
}

bool holds_self(const Value& value) {
    switch (value.kind()) {
    case ValueKind::Object:
        return value.get_if<ValueKind::Object>()->handle == self_object_handle;
    case ValueKind::Struct:
        for (const auto& [name, member] : *value.get_if<ValueKind::Struct>())
            if (holds_self(member)) return true;
        return false;
    case ValueKind::Array:
        for (const auto& element : *value.get_if<ValueKind::Array>())
            if (holds_self(element)) return true;
        return false;
    default:
        return false;
    }
}

// Entries without self are kept as they are. An entry that holds self is made concrete and then
// dropped if it now equals its argument, which keeps record_output's rule that an unchanged value
// is no change. Example: argument 2 was object 7, the code wrote self, and the actor's handle is
// 7, so the entry is removed.
void concrete_self_outputs(runtime::ArgumentOutputs& changed, std::span<const Value> arguments,
                           std::int32_t handle) {
    std::erase_if(changed, [&](auto& entry) {
        auto& [position, value] = entry;
        if (!holds_self(value)) return false;
        value = concrete_self_value(value, handle);
        return position < arguments.size() && value == arguments[position];
    });
}

// Only code of the actor's own registered class gets a handle; for code of any other class, or an
// actor with no class entry, the answer is nullopt. It fails only when the class matches but the
// actor has no registered identity.
std::expected<std::optional<std::int32_t>, DispatchError> ScriptRuntime::own_code_handle(
    ActorIndex actor, const ResolvedObject& class_object) {
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end() || !(class_id->second == object_id(class_object)))
        return std::nullopt;
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end()) return fail(dispatch::UnregisteredActor{actor});
    return QUORVEL_TRY(object_handle(identity->second));
}

std::expected<Value, DispatchError> ScriptRuntime::execute_function_with_outputs(
    ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
    std::span<const Value> arguments, PropertyMap& properties, ActorActions& actions,
    std::size_t depth, std::vector<Value>* outputs) {
    // Without an outputs vector, no out-arguments are tracked at all.
    if (!outputs)
        return run_function(actor, class_object, function, arguments, properties, actions, depth,
                            nullptr);
    RunOutputs run_outputs;
    auto result = run_function(actor, class_object, function, arguments, properties, actions,
                               depth, &run_outputs);
    // When the run delivered outputs, *outputs becomes a copy of the arguments with the changed
    // positions overwritten (record_output drops positions past the arguments, so each index is in
    // range). When it did not, for example a singular call that was skipped or a named native,
    // *outputs keeps its previous contents.
    if (run_outputs.delivered) {
        outputs->assign(arguments.begin(), arguments.end());
        for (auto& [position, value] : run_outputs.changed) (*outputs)[position] = std::move(value);
    }
    return result;
}

std::expected<Value, DispatchError> ScriptRuntime::run_function(
    ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
    std::span<const Value> arguments, PropertyMap& properties, ActorActions& actions,
    std::size_t depth, RunOutputs* outputs) {
    auto result = run_function_body(actor, class_object, function, arguments, properties,
                                    actions, depth, outputs);
    // Self (-1) means the running actor only to the actor's own code: whoever receives the
    // values of its call (the host, another actor's code) would read -1 as someone else.
    const bool returns_self = result && holds_self(*result);
    const bool outputs_self =
        outputs && std::ranges::any_of(outputs->changed,
                                       [](const auto& entry) { return holds_self(entry.second); });
    // Lookups are made only when self actually leaves the call, so most calls never touch the
    // actor tables.
    if (!returns_self && !outputs_self) return result;
    const auto handle = own_code_handle(actor, class_object);
    if (!handle) {
        // A failed handle lookup replaces a successful result; a run that already failed keeps its
        // own error.
        if (result) return std::unexpected(handle.error());
        return result;
    }
    // Code that is not the actor's own class gets no handle, so the values leave with self as it
    // is.
    if (!*handle) return result;
    if (returns_self) *result = concrete_self_value(*result, **handle);
    if (outputs_self) concrete_self_outputs(outputs->changed, arguments, **handle);
    return result;
}

std::expected<Value, DispatchError> ScriptRuntime::run_function_body(
    ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
    std::span<const Value> arguments, PropertyMap& properties, ActorActions& actions,
    std::size_t depth, RunOutputs* outputs) {
    if (depth >= max_call_depth) return fail(dispatch::CallDepth{});
    const auto decoded = QUORVEL_TRY(script(function));

    std::optional<SingularGuard> singular;
    if (const auto* metadata = decoded->as_function()) {
        if ((metadata->function_flags & script::function_flag_singular) != 0) {
            // Any singular function of an actor blocks every other singular function of the same
            // actor, because the set is keyed by actor only. The blocked call returns None without
            // error and delivers no outputs.
            if (!singular_calls.insert(actor).second) return Value{};
            singular.emplace(singular_calls, actor);
        }
        // A nonzero native index sends the call to the native dispatch and the bytecode never
        // runs; the native's changes pass through record_output, so out-of-range positions and
        // unchanged values are dropped.
        if (metadata->native_index != 0) {
            const ScriptContext context{actor, class_object, function, properties, actions,
                                        depth};
            auto output = QUORVEL_TRY(dispatch_native_call(
                context, function.package, static_cast<std::uint16_t>(metadata->native_index),
                arguments));
            if (outputs) {
                outputs->delivered = true;
                for (auto& [position, value] : output.changed)
                    record_output(outputs->changed, arguments, position, std::move(value));
            }
            return std::move(output.value);
        }
        // Named natives return directly, so they never deliver outputs.
        if ((metadata->function_flags & script::function_flag_named_native) != 0)
            return call_named_native(actor, class_object, function, arguments, properties,
                                     actions);
    }

    runtime::Frame frame{decoded->bytecode};
    QUORVEL_TRY(bind_struct_members(function, decoded->bytecode, frame));
    QUORVEL_TRY(bind_frame_defaults(class_object, function, decoded->bytecode, frame));
    // Any failure while binding struct members, class defaults or arguments ends the call before
    // any bytecode runs.
    const auto parameters = QUORVEL_TRY(bind_frame_arguments(function, *decoded, arguments, frame));

    const ScriptContext context{actor, class_object, function, properties, actions, depth};
    WorldFrameHost host{*this, context, WorldFrameHost::Mode::FunctionBody};
    auto result = frame.execute_hosted(host);
    // Out-arguments are collected even when execution failed, from whatever the locals held when
    // it stopped, and the error is reported afterwards.
    if (outputs) {
        outputs->delivered = true;
        for (const auto& entry : *parameters) {
            if (!entry.out) continue;
            // An out-parameter whose local is missing from the frame leaves its argument
            // unchanged.
            if (const auto it = frame.locals.find(entry.local); it != frame.locals.end())
                record_output(outputs->changed, arguments, entry.position, it->second);
        }
    }
    // The VM's error is wrapped in dispatch::Vm, which the frame host's call_failure unwraps again
    // for a failed call.
    if (!result) return fail(dispatch::Vm{std::move(result.error())});
    return std::move(*result);
}

Batch<> ScriptRuntime::execute_actor_function(ActorIndex actor,
                                              const ResolvedObject& class_object,
                                              const ResolvedObject& function,
                                              std::vector<Value> arguments) {
    return execute_actor_function_inner(actor, class_object, function, std::move(arguments),
                                        nullptr);
}

Batch<> ScriptRuntime::execute_actor_function_inner(ActorIndex actor,
                                                    const ResolvedObject& class_object,
                                                    const ResolvedObject& function,
                                                    std::vector<Value> arguments,
                                                    std::vector<Value>* outputs) {
    Batch<> out{{}, {}};
    // An actor whose code runs further up has its map out with that call: running on an empty
    // map, or letting that call's map overwrite this one's writes later, would lose data. A
    // native of that code may lend the map back for an event on the actor itself (Destroy's
    // Destroyed, SetBase's BaseChange): then the registry holds the one map and it is safe.
    if (actor_is_running(actor) && !actor_properties.contains(actor)) {
        out.result = fail(dispatch::ActiveActorContext{actor});
        return out;
    }
    // The map is lent in its own registry node, which goes back without allocating.
    auto entry = actor_properties.extract(actor);
    // An actor with no stored map runs on an empty one, which is stored under the actor
    // afterwards.
    PropertyMap fresh;
    PropertyMap& properties = entry.empty() ? fresh : entry.mapped();
    // The actor stays on active_actors only for the call and is popped whatever the result.
    active_actors.push_back(actor);
    std::expected<Value, DispatchError> result = Value{};
    const auto call = [&] {
        result = execute_function_with_outputs(actor, class_object, function, arguments,
                                               properties, out.actions, 0, outputs);
    };
    // Passed on by reference, the work fits inside std::function without a heap block.
    const bool ran = run_script_work([&call] { call(); });
    active_actors.pop_back();
    // Node insert does nothing when the key is already present, so whatever a nested call left
    // under the actor is erased first; without that, this call's map would be discarded.
    actor_properties.erase(actor);
    if (entry.empty())
        actor_properties.emplace(actor, std::move(fresh));
    else
        actor_properties.insert(std::move(entry));
    // A script thread that could not start takes priority over `result`, which then still holds
    // its initial None.
    if (!ran)
        out.result = fail(dispatch::UnresolvedObject{"the script thread could not be started"});
    else if (!result)
        out.result = std::unexpected(std::move(result.error()));
    return out;
}

}  // namespace quorvel::world

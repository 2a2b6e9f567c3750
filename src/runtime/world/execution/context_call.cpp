/*
 * Routes a script call made through a context handle to whatever that handle names.
 * dispatch_context_call tries five targets in turn: the self handle, the host's console and menu
 * book, the sport page, registered actors through actor_context_call, and package objects. Host
 * targets only turn recognised call names into ActorActions. Class objects run against their class
 * defaults in dispatch_class_context_call, while instances are taken out of object_instances for
 * the call and put back afterwards. Before the call enters other code, caller_arguments replaces
 * Self with the caller's handle. actor_context_call parks the caller's property map in
 * actor_properties and pushes the target on active_actors, so the target cannot be re-entered
 * while its code runs further up.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/execution/named_natives.h"

namespace quorvel::world {

namespace {

using runtime::FunctionCall;
using runtime::Value;
using runtime::ValueKind;

// The name a virtual or global call names, when its index lies in the package's name table;
// none for other calls and bad indexes.
std::optional<std::string_view> script_call_name(const package::Package& package,
                                                 const FunctionCall& call) {
    std::int32_t index = -1;
    // Only virtual and global calls carry a name index; every other call kind has no name.
    if (const auto* virtual_call = std::get_if<runtime::VirtualCall>(&call))
        index = virtual_call->name;
    else if (const auto* global = std::get_if<runtime::GlobalCall>(&call))
        index = global->name;
    else
        return std::nullopt;
    const auto& names = package.summary.names;
    // The negative test comes first, so a negative index never reaches the unsigned cast.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
    return std::string_view{names[static_cast<std::size_t>(index)].name};
}

}  // namespace

// Copies each argument into storage, with Self replaced by the calling actor's handle. The
// returned span views storage, so storage must outlive it. Fails when the actor has no registered
// identity.
std::expected<std::span<const Value>, DispatchError> ScriptRuntime::caller_arguments(
    ActorIndex actor, std::span<const Value> arguments, std::vector<Value>& storage) {
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end()) return fail(dispatch::UnregisteredActor{actor});
    const std::int32_t handle = QUORVEL_TRY(object_handle(identity->second));
    // Clearing lets a reused vector hold only this call's arguments.
    storage.clear();
    for (const auto& argument : arguments) storage.push_back(concrete_self_value(argument, handle));
    return std::span<const Value>{storage};
}

std::expected<CallOutput, DispatchError> ScriptRuntime::dispatch_context_call(
    const ScriptContext& context, std::uint32_t context_handle, const FunctionCall& call,
    std::span<const Value> arguments) {
    const auto& package = context.script.package;
    // On the self handle the call stays in the caller's own context, and the arguments are left
    // untouched.
    if (context_handle == runtime::self_handle)
        return dispatch_call(context, package, call, arguments);
    const auto handle = static_cast<std::int32_t>(context_handle);
    // A handle that names no object fails the call here.
    const ObjectId target_id = QUORVEL_TRY(object_for_handle(handle));
    if (target_id == host_console_id() || target_id == host_menu_book_id()) {
        // Host calls produce no value, so the script always receives an empty CallOutput.
        QUORVEL_TRY(host_call(context, target_id == host_console_id(), call, arguments));
        return CallOutput{};
    }
    if (target_id == host_brellball_page_id()) {
        sport_page_call(context, call, arguments);
        return CallOutput{};
    }
    if (const auto target = actor_handles.find(target_id); target != actor_handles.end())
        return actor_context_call(context, handle, target->second, call, arguments);

    const auto object = QUORVEL_TRY(resolve_object(target_id));
    std::vector<Value> storage;
    // The call now runs in another object's code, where Self would mean that object, so the
    // caller's Self is made concrete first.
    const auto concrete = QUORVEL_TRY(caller_arguments(context.actor, arguments, storage));
    // An object with no export class is a class itself. The call runs against its class defaults,
    // not against an instance.
    if (!QUORVEL_TRY(export_class_of(object))) {
        const ScriptContext class_context{context.actor, object, context.script,
                                          context.properties, context.actions, context.depth};
        return dispatch_class_context_call(class_context, package, call, concrete);
    }

    // The instance leaves the map of instances for the call and goes back on every path.
    auto taken = object_instances.extract(target_id);
    ObjectInstance instance;
    // On the first call to an object, its instance is built from the package. In both branches the
    // instance goes back into the map at the insert below.
    if (taken.empty()) {
        auto [class_object, properties] = QUORVEL_TRY(load_object_instance(object));
        instance = ObjectInstance{object_id(class_object), std::move(properties)};
    } else {
        instance = std::move(taken.mapped());
    }
    std::expected<CallOutput, DispatchError> result = CallOutput{};
    // Errors are kept in result instead of returning early, so the extracted instance is always
    // reinserted before the function returns.
    if (const auto class_object = resolve_object(instance.class_id); !class_object) {
        result = std::unexpected(class_object.error());
    } else {
        const ScriptContext instance_context{context.actor,       *class_object,
                                             context.script,      instance.properties,
                                             context.actions,     context.depth};
        result = dispatch_call(instance_context, package, call, concrete);
    }
    object_instances.insert_or_assign(target_id, std::move(instance));
    // In the object's code Self is the object, which the calling actor knows by its handle.
    if (result) {
        // A returned Self, and any changed out arguments holding Self, become the object's handle
        // as the caller sees it.
        if (holds_self(result->value)) result->value = concrete_self_value(result->value, handle);
        concrete_self_outputs(result->changed, concrete, handle);
    }
    return result;
}

std::expected<CallOutput, DispatchError> ScriptRuntime::actor_context_call(
    const ScriptContext& context, std::int32_t handle, ActorIndex target, const FunctionCall& call,
    std::span<const Value> arguments) {
    const auto& package = context.script.package;
    // A call on the caller's own actor runs in the current context, with no map swapping.
    if (target == context.actor) return dispatch_call(context, package, call, arguments);
    const auto class_id = actor_classes.find(target);
    if (class_id == actor_classes.end()) return fail(dispatch::InvalidActorHandle{handle});
    const ResolvedObject target_class = QUORVEL_TRY(resolve_object(class_id->second));

    // A travel asked of the LevelInfo actor is carried out when its script function succeeds.
    std::optional<std::pair<std::string, bool>> travel;
    // The travel request is read before the arguments are rewritten below. It needs the name
    // "servertravel" in any case, a string and a bool argument, and a target class that has the
    // name LevelInfo.
    if (const auto name = script_call_name(*package, call);
        name && base::ascii_iequals(*name, "servertravel") &&
        arguments_are(arguments, {ValueKind::String, ValueKind::Bool}) &&
        QUORVEL_TRY(class_has_name(target_class, "LevelInfo")))
        travel.emplace(*arguments[0].get_if<ValueKind::String>(),
                       *arguments[1].get_if<ValueKind::Bool>());

    std::vector<Value> storage;
    // From here on, arguments views storage.
    arguments = QUORVEL_TRY(caller_arguments(context.actor, arguments, storage));

    // The caller's map is about to be parked in the registry. If an entry for the caller is
    // already there, the call fails instead of overwriting it.
    if (actor_properties.contains(context.actor))
        return fail(dispatch::ActiveActorContext{context.actor});
    // The target's code must not be running further up: its map is out with that call.
    auto target_map = actor_properties.extract(target);
    // An empty extract means the target's map is out with a call further up. When the map was
    // found but the target is running, the map is put back before failing.
    if (target_map.empty() || actor_is_running(target)) {
        if (!target_map.empty()) actor_properties.insert(std::move(target_map));
        return fail(dispatch::ActiveActorContext{target});
    }

    // The caller's map rests in the registry meanwhile, where the target's code can read it.
    actor_properties.insert_or_assign(context.actor, std::move(context.properties));
    // Pushing and popping around the call lets actor_is_running see the target while its code
    // runs.
    active_actors.push_back(target);
    const ScriptContext target_context{target, target_class, context.script,
                                       target_map.mapped(), context.actions, context.depth};
    // The result is not unwrapped here, so both maps are restored on failure as well.
    auto result = dispatch_call(target_context, package, call, arguments);
    active_actors.pop_back();
    actor_properties.insert(std::move(target_map));
    // If the caller's map is no longer in the registry after the call, the call fails.
    auto caller_map = actor_properties.extract(context.actor);
    if (caller_map.empty()) return fail(dispatch::ActiveActorContext{context.actor});
    context.properties = std::move(caller_map.mapped());

    // The travel names the LevelInfo actor as its actor and keeps the script's bool.
    if (result && travel)
        context.actions.push_back(ActorAction::ClientTravel{std::move(travel->first), target,
                                                            travel->second, 0});
    return result;
}

// Handles calls on the host console (console true) or the menu book. Unnamed or unrecognised calls
// do nothing and succeed. Only a storybook page that runtime_name cannot resolve produces an
// error.
std::expected<void, DispatchError> ScriptRuntime::host_call(const ScriptContext& context,
                                                            bool console, const FunctionCall& call,
                                                            std::span<const Value> arguments) {
    const auto name = script_call_name(*context.script.package, call);
    if (!name) return {};
    // A console changelevel with a string and a bool becomes a ClientTravel of the calling actor.
    if (console && base::ascii_iequals(*name, "changelevel") &&
        arguments_are(arguments, {ValueKind::String, ValueKind::Bool})) {
        context.actions.push_back(ActorAction::ClientTravel{
            *arguments[0].get_if<ValueKind::String>(), context.actor,
            *arguments[1].get_if<ValueKind::Bool>(), 0});
    } else if (!console && base::ascii_iequals(*name, "DoStoryBookInterlude") &&
               arguments.size() == 2 && arguments[0].kind() == ValueKind::Int) {
        // The second argument must resolve to a name, which becomes the storybook page.
        auto page = runtime_name(*context.script.package, arguments[1]);
        if (!page) return fail(dispatch::UnresolvedObject{std::move(page.error())});
        context.actions.push_back(ActorAction::StartStorybookInterlude{
            std::move(*page), context.actor, *arguments[0].get_if<ValueKind::Int>()});
    } else if (arguments.empty() && console_host) {
        // The menus save to and load from the slot last used.
        if (base::ascii_iequals(*name, "SaveSelectedSlot"))
            (void)console_host->console_command(context.actor, "PMConsole", "SaveGame 99");
        else if (base::ascii_iequals(*name, "LoadSelectedSlot"))
            (void)console_host->console_command(context.actor, "PMConsole", "open save99.usa");
    }
    return {};
}

// Turns sport page calls into actions for the calling actor. Names match in any case, and calls
// with other names or argument kinds are ignored.
void ScriptRuntime::sport_page_call(const ScriptContext& context, const FunctionCall& call,
                                    std::span<const Value> arguments) {
    const auto name = script_call_name(*context.script.package, call);
    if (!name) return;
    if (base::ascii_iequals(*name, "finishgame") &&
        arguments_are(arguments, {ValueKind::Int, ValueKind::Int})) {
        context.actions.push_back(ActorAction::FinishBrellballMatch{
            context.actor, *arguments[0].get_if<ValueKind::Int>(),
            *arguments[1].get_if<ValueKind::Int>()});
    } else if (base::ascii_iequals(*name, "unlockbrellball") &&
               arguments_are(arguments, {ValueKind::String})) {
        const auto& what = *arguments[0].get_if<ValueKind::String>();
        // "league" unlocks level 2 and "broom" unlocks level 1. Any other string does nothing.
        if (base::ascii_iequals(what, "league"))
            context.actions.push_back(ActorAction::UnlockBrellball{context.actor, 2});
        else if (base::ascii_iequals(what, "broom"))
            context.actions.push_back(ActorAction::UnlockBrellball{context.actor, 1});
    }
}

// Runs a call against the class defaults of context.class_object. Named calls look the function up
// on the class and translate the arguments into the function's package first. A function that is
// missing yields an empty output, not an error.
std::expected<CallOutput, DispatchError> ScriptRuntime::dispatch_class_context_call(
    const ScriptContext& context, const std::shared_ptr<const package::Package>& package,
    const FunctionCall& call, std::span<const Value> arguments) {
    const ResolvedObject& class_object = context.class_object;
    PropertyMap defaults = QUORVEL_TRY(load_class_defaults(class_object, 0));
    const ScriptContext class_context{context.actor,   class_object, context.script,
                                      defaults,        context.actions, context.depth};
    std::expected<CallOutput, DispatchError> result = CallOutput{};
    // The name-resolution, lookup and translation failures below return before the defaults are
    // written back. An execution failure does reach the write-back.
    if (std::holds_alternative<runtime::VirtualCall>(call) ||
        std::holds_alternative<runtime::GlobalCall>(call)) {
        const auto name = script_call_name(*package, call);
        if (!name)
            return fail(runtime::Error{runtime::Call{call, "invalid function name"}});
        const auto function = QUORVEL_TRY(find_function(class_object, *name));
        if (!function) return CallOutput{};
        std::vector<Value> translated;
        auto portable =
            portable_call_arguments(*package, *function->package, arguments, translated);
        if (!portable) return fail(dispatch::UnresolvedObject{std::move(portable.error())});
        std::vector<Value> outputs;
        auto value = execute_function_with_outputs(context.actor, class_object, *function,
                                                   *portable, defaults, context.actions,
                                                   context.depth, &outputs);
        // The output pairs the return value with the translated arguments and the out values the
        // function wrote.
        if (value)
            result = CallOutput::from_arguments(std::move(*value), *portable, outputs);
        else
            result = std::unexpected(std::move(value.error()));
    } else {
        // Other call kinds run through the ordinary dispatch, with the class defaults as the
        // property map.
        result = dispatch_call(class_context, package, call, arguments);
    }
    // What the call changed is the class's defaults from now on, also after a failure.
    class_defaults.insert_or_assign(object_id(class_object), std::move(defaults));
    return result;
}

}  // namespace quorvel::world

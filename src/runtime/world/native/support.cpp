/*
 * Fills the native table that script calls dispatch through. Every scalar operator number gets one
 * shared forwarder, and five random natives draw from the single world.random_state generator, so
 * every call advances the same sequence. The rest handle state changes, timers, logging, name
 * comparison, class tests, config saving and URL updates, reading and changing the runtime's
 * per-actor maps or queuing actions on the context. Each native checks its operand count and kinds
 * before anything changes, then returns a Value or the error text. The other native groups are
 * installed last through their own install functions.
 */
#include "runtime/world/native/support.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/native/actor.h"
#include "runtime/world/native/gesture.h"
#include "runtime/world/native/latent.h"
#include "runtime/world/native/movement.h"
#include "runtime/world/native/navigation.h"
#include "runtime/world/native/noise.h"
#include "runtime/world/native/reachability.h"
#include "runtime/world/native/scalar.h"
#include "runtime/world/native/spawn.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;

namespace {

using Result = std::expected<Value, std::string>;
using Arguments = std::span<const Value>;

using runtime::kind_list;

// Wraps error text as the failed Result every native here returns.
Result fail(std::string text) { return std::unexpected(std::move(text)); }

bool finite(float value) { return std::isfinite(value); }

// The name text a value stands for, looked up in the package of the running code; errors pass up
// as text.
std::expected<std::string, std::string> name_of(const NativeContext& context,
                                                const Value& value) {
    return runtime_name(*context.package, value);
}

// None both when the actor has no entry in actor_states and when its entry holds no state.
std::optional<std::string_view> current_state(const ScriptRuntime& world, std::size_t actor) {
    const auto found = world.actor_states.find(actor);
    if (found == world.actor_states.end() || !found->second) return std::nullopt;
    return *found->second;
}

// ---- Random natives: one generator for the whole world ----

Result frand(ScriptRuntime& world, const NativeContext&, Arguments arguments) {
    if (!arguments.empty())
        return fail(fmt::format("FRand expects no arguments, found {}", arguments.size()));
    // The result lies in [0, 1) since random_unit scales a 24-bit fraction.
    return Value::floating(random_unit(random_draw(world.random_state)));
}

Result rand(ScriptRuntime& world, const NativeContext&, Arguments arguments) {
    if (arguments.size() != 1 || arguments[0].kind() != ValueKind::Int)
        return fail(fmt::format("Rand expects one int, found {}", kind_list(arguments)));
    const std::int32_t max = *arguments[0].get_if<ValueKind::Int>();
    // Max limited to 1..32768, so that Rand(0) and negative bounds give 0.
    const auto limit = static_cast<std::uint64_t>(std::clamp<std::int64_t>(max, 1, 32768));
    const std::uint64_t draw = random_draw(world.random_state);
    // The draw is scaled into [0, limit) rather than taken modulo. Example: Rand(10) with a draw
    // of 0x80000000 gives (10 * 2^31) >> 32 = 5; Rand(1), Rand(0) and negative bounds always give
    // 0.
    return Value::integer(static_cast<std::int32_t>((limit * draw) >> 32));
}

Result rand_range(ScriptRuntime& world, const NativeContext&, Arguments arguments) {
    if (arguments.size() != 2 || arguments[0].kind() != ValueKind::Float ||
        arguments[1].kind() != ValueKind::Float)
        return fail(fmt::format("RandRange expects two floats, found {}", kind_list(arguments)));
    const float min = *arguments[0].get_if<ValueKind::Float>();
    const float max = *arguments[1].get_if<ValueKind::Float>();
    if (!finite(min) || !finite(max)) return fail("RandRange bounds are not finite");
    // Bounds given high-to-low still work and give values between them. Example: min 2, max 4 and
    // a unit draw of 0.25 give 2.5.
    return Value::floating(min + (max - min) * random_unit(random_draw(world.random_state)));
}

Result vrand(ScriptRuntime& world, const NativeContext&, Arguments arguments) {
    if (!arguments.empty())
        return fail(fmt::format("VRand expects no arguments, found {}", arguments.size()));
    const auto v = random_unit_vector(world.random_state);
    return Value::vector(v.x, v.y, v.z);
}

Result rot_rand(ScriptRuntime& world, const NativeContext&, Arguments arguments) {
    // Accepts no operand, a none operand or a bool; anything else is refused before the generator
    // advances.
    const bool fits = arguments.empty() ||
                      (arguments.size() == 1 && (arguments[0].is_none() ||
                                                 arguments[0].kind() == ValueKind::Bool));
    if (!fits)
        return fail(fmt::format("RotRand expects an optional bool, found {}", kind_list(arguments)));
    const auto* roll = arguments.empty() ? nullptr : arguments[0].get_if<ValueKind::Bool>();
    // Roll is drawn only for a true bool; none or no operand leaves it out.
    const auto r = random_rotator(world.random_state, roll != nullptr && *roll);
    return Value::rotator(r.pitch, r.yaw, r.roll);
}

// ---- State, timer, log, name and class natives ----

// Runs the actor's "EndState" or "BeginState" (as its current state has it) one level deeper.
std::expected<void, std::string> run_state_event(ScriptRuntime& world,
                                                 const NativeContext& context,
                                                 std::string_view event) {
    // The function is looked up along the actor's class chain at the current call depth.
    auto function = texted(world.find_actor_function(context.actor, context.class_object, event,
                                                     context.depth));
    if (!function) return std::unexpected(function.error());
    // An actor without that event function has nothing to run, which counts as success.
    if (!*function) return {};
    auto ran = texted(world.execute_function_with_outputs(
        context.actor, context.class_object, **function, {}, context.properties, context.actions,
        context.depth + 1, nullptr));
    if (!ran) return std::unexpected(ran.error());
    return {};
}

Result goto_state(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() > 2)
        return fail(fmt::format("GotoState expects at most 2 arguments, found {}",
                                arguments.size()));
    // An actor without a state is treated as being in "None".
    const std::string old_name{current_state(world, context.actor).value_or("None")};
    std::string new_name = old_name;
    // A none first operand keeps the current state's name, which restarts the current state.
    if (!arguments.empty() && !arguments[0].is_none()) {
        auto name = name_of(context, arguments[0]);
        if (!name) return fail(name.error());
        new_name = std::move(*name);
    }
    std::string label;
    if (arguments.size() == 2 && !arguments[1].is_none()) {
        auto name = name_of(context, arguments[1]);
        if (!name) return fail(name.error());
        label = std::move(*name);
    }
    // A state the class chain does not have leaves the actor without a state.
    std::optional<ResolvedObject> target;
    // The name "none", in any letter case, asks for no state and skips the lookup.
    if (!base::ascii_iequals(new_name, "none")) {
        auto found = texted(world.find_state(context.class_object, new_name));
        if (!found) return fail(found.error());
        target = std::move(*found);
    }
    // The found export's name replaces the given text, so the comparison below uses the class's
    // spelling of the state.
    new_name = target ? std::string{detail::export_name(*target)} : std::string{"None"};
    // Going to the state it is in restarts its code without leaving and entering it.
    const bool changes = !base::ascii_iequals(old_name, new_name);
    if (changes) {
        // EndState runs while the old state is still set, before latent movement finishes and
        // before the state changes.
        if (auto ended = run_state_event(world, context, "EndState"); !ended)
            return fail(ended.error());
    }
    // A move under way stops with the state: the waiting frame is that of the actor whose
    // state code runs, or of the caller when none runs.
    const ActorIndex waiting = world.active_actor.value_or(context.actor);
    if (const auto frame = world.state_frames.find(waiting); frame != world.state_frames.end()) {
        const LatentAction latent = frame->second.latent;
        // Finishes the latent action recorded in the waiting frame for the calling actor before
        // its state changes.
        if (auto finished = world.finish_latent_movement(context.actor, context.class_object,
                                                         context.properties, latent);
            !finished)
            return fail(finished.error());
    }
    // The label is empty unless a second operand named one.
    auto moved = texted(world.set_actor_state(context.actor, context.class_object, target, label));
    if (!moved) return fail(moved.error());
    if (changes) {
        // BeginState runs only after set_actor_state, so it is found in the new state.
        if (auto begun = run_state_event(world, context, "BeginState"); !begun)
            return fail(begun.error());
    }
    return Value{};
}

Result event_switch(ScriptRuntime& world, const NativeContext& context, Arguments arguments,
                    bool disable) {
    const char* native = disable ? "Disable" : "Enable";
    // Exactly one operand, the event name, is accepted.
    if (arguments.size() != 1)
        return fail(fmt::format("{} expects one name, found {}", native, arguments.size()));
    auto event = name_of(context, arguments[0]);
    if (!event) return fail(event.error());
    // The disabled flag is stored for the actor together with its current state (none when it has
    // none).
    set_event_disabled(world.disabled_events, context.actor, current_state(world, context.actor),
                       *event, disable);
    // A Tick that failed before gets another chance once it is enabled again.
    if (!disable && base::ascii_iequals(*event, "tick")) world.tick_failed.erase(context.actor);
    return Value{};
}

Result is_in_state(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1)
        return fail(fmt::format("IsInState expects one name, found {}", arguments.size()));
    auto name = name_of(context, arguments[0]);
    if (!name) return fail(name.error());
    const auto state = current_state(world, context.actor);
    // False when the actor has no state; the names are compared ignoring ASCII letter case.
    return Value::boolean(state && base::ascii_iequals(*state, *name));
}

Result get_state_name(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (!arguments.empty())
        return fail(fmt::format("GetStateName expects no arguments, found {}", arguments.size()));
    // Returns "None" as a name when the actor has no state.
    return Value::name_text(std::string{current_state(world, context.actor).value_or("None")});
}

Result set_timer(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    // A missing or non-float rate is reported as an unimplemented native, not as a kind error.
    if (arguments.empty() || arguments[0].kind() != ValueKind::Float)
        return fail(unimplemented_native_text(context.number));
    const float rate = *arguments[0].get_if<ValueKind::Float>();
    if (!finite(rate)) return fail("SetTimer rate is not finite");
    // A zero or negative rate removes the actor's timer and returns before the loop flag is
    // checked.
    if (rate <= 0.0f) {
        world.timers.erase(context.actor);
        return Value{};
    }
    bool loop = false;
    if (arguments.size() > 1 && !arguments[1].is_none()) {
        const auto* flag = arguments[1].get_if<ValueKind::Bool>();
        if (!flag) return fail(fmt::format("SetTimer loop flag is {}", arguments[1].kind_name()));
        loop = *flag;
    }
    // One timer per actor: a new call replaces any earlier timer, and the countdown starts again
    // from the full rate.
    world.timers[context.actor] = ActorTimer{.remaining = rate, .rate = rate, .loop = loop};
    return Value{};
}

Result log(ScriptRuntime&, const NativeContext& context, Arguments arguments) {
    // The message operand must be a string; at most one name tag may follow it.
    if (arguments.empty() || arguments.size() > 2 || arguments[0].kind() != ValueKind::String)
        return fail(fmt::format("Log expects a string and optional name, found {}",
                                kind_list(arguments)));
    std::optional<std::string> tag;
    if (arguments.size() == 2 && !arguments[1].is_none()) {
        auto name = name_of(context, arguments[1]);
        if (!name) return fail(name.error());
        tag = std::move(*name);
    }
    // The log line is queued as an action carrying the calling actor, not written here.
    context.actions.push_back(ActorAction::Log{*arguments[0].get_if<ValueKind::String>(),
                                               std::move(tag), context.actor});
    return Value{};
}

Result names_equal(const NativeContext& context, Arguments arguments, bool equal) {
    // A wrong operand count is reported as an unimplemented native under the calling number.
    if (arguments.size() != 2) return fail(unimplemented_native_text(context.number));
    auto a = name_of(context, arguments[0]);
    if (!a) return fail(a.error());
    auto b = name_of(context, arguments[1]);
    if (!b) return fail(b.error());
    // Compared ignoring ASCII letter case, then matched against `equal`. Example: "Foo" and "foo"
    // give true for 254 and false for 255.
    return Value::boolean(base::ascii_iequals(*a, *b) == equal);
}

Result is_a(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1)
        return fail(fmt::format("IsA expects one name, found {}", arguments.size()));
    auto name = name_of(context, arguments[0]);
    if (!name) return fail(name.error());
    // Tests whether the running actor's class chain has the name; errors from the lookup pass up
    // as text.
    auto has = texted(world.class_has_name(context.class_object, *name));
    if (!has) return fail(has.error());
    return Value::boolean(*has);
}

// The class an object argument names; none for no object. Errors: an object that is no
// class, a handle outside the object table.
std::expected<std::optional<ResolvedObject>, std::string> class_value(ScriptRuntime& world,
                                                                      const Value& value) {
    const auto* object = value.get_if<ValueKind::Object>();
    // Non-object values and handle 0 both count as no class.
    if (!object || object->handle == 0) return std::nullopt;
    auto id = texted(world.object_for_handle(object->handle));
    if (!id) return std::unexpected(id.error());
    auto resolved = texted(world.resolve_object(*id));
    if (!resolved) return std::unexpected(resolved.error());
    // Only an object the runtime accepts as a spawn class is returned; any other resolved object
    // is an error naming its class and export.
    if (world.is_spawn_class(*resolved)) return *resolved;
    const std::string_view class_name = detail::export_class(*resolved);
    return std::unexpected(DispatchError{dispatch::UnresolvedObject{fmt::format(
                                             "Spawn object {} `{}` is not a class",
                                             class_name.empty() ? "<unknown>" : class_name,
                                             detail::export_name(*resolved))}}
                               .to_string());
}

Result class_is_child_of(ScriptRuntime& world, const NativeContext&, Arguments arguments) {
    if (arguments.size() != 2)
        return fail(fmt::format("ClassIsChildOf expects two classes, found {}", arguments.size()));
    const char* roles[] = {"test", "parent"};
    // Both operands are checked for kind first, so class_value only ever sees none or an object
    // here.
    for (std::size_t i = 0; i < 2; ++i)
        if (!arguments[i].is_none() && arguments[i].kind() != ValueKind::Object)
            return fail(fmt::format("ClassIsChildOf {} class is {}, expected object", roles[i],
                                    arguments[i].kind_name()));
    auto test = class_value(world, arguments[0]);
    if (!test) return fail(test.error());
    // No test class gives false before the parent is even resolved, so a bad parent handle is not
    // reported in that case.
    if (!*test) return Value::boolean(false);
    auto parent = class_value(world, arguments[1]);
    if (!parent) return fail(parent.error());
    if (!*parent) return Value::boolean(false);
    // Whether the test class is the parent class or one of its subclasses is left to class_is_a.
    auto is = texted(world.class_is_a(**test, **parent));
    if (!is) return fail(is.error());
    return Value::boolean(*is);
}

Result save_config(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (!arguments.empty())
        return fail(fmt::format("SaveConfig expects no arguments, found {}", arguments.size()));
    // Writes the actor's configurable properties through the runtime; the dispatch error is turned
    // into text.
    auto saved = world.save_config(context.class_object, context.properties);
    if (!saved) return fail(saved.error().to_string());
    return Value{};
}

Result update_url(ScriptRuntime&, const NativeContext& context, Arguments arguments) {
    // Option and value must both be strings; the third operand is an optional bool flag.
    if (arguments.size() < 2 || arguments.size() > 3 ||
        arguments[0].kind() != ValueKind::String || arguments[1].kind() != ValueKind::String)
        return fail(fmt::format(
            "UpdateURL expects an option, value, and optional save-default flag, found {}",
            arguments.size()));
    bool save_default = false;
    if (arguments.size() == 3 && !arguments[2].is_none()) {
        const auto* flag = arguments[2].get_if<ValueKind::Bool>();
        if (!flag)
            return fail(fmt::format("UpdateURL save-default flag is {}, expected bool",
                                    arguments[2].kind_name()));
        save_default = *flag;
    }
    // The update is queued as an action with the calling actor, not applied here.
    context.actions.push_back(ActorAction::UpdateUrl{*arguments[0].get_if<ValueKind::String>(),
                                                     *arguments[1].get_if<ValueKind::String>(),
                                                     context.actor, save_default});
    return Value{};
}

}  // namespace

void install_natives(NativeTable& natives) {
    // One lambda serves every scalar number, because it forwards context.number and the table
    // passes that number in.
    for (const std::uint16_t number : scalar_native_numbers())
        natives.set(number, [](ScriptRuntime&, const NativeContext& context,
                               Arguments arguments) -> Result {
            return scalar_native(context.number, arguments);
        });
    // The random natives, all sharing world.random_state.
    natives.set(167, rand);
    natives.set(195, frand);
    natives.set(1033, rand_range);
    natives.set(252, vrand);
    natives.set(320, rot_rand);
    // State, event, log, name, timer and class natives.
    natives.set(113, goto_state);
    natives.set(117, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return event_switch(w, c, a, false);
    });
    natives.set(118, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return event_switch(w, c, a, true);
    });
    natives.set(231, log);
    natives.set(254, [](ScriptRuntime&, const NativeContext& c, Arguments a) {
        return names_equal(c, a, true);
    });
    natives.set(255, [](ScriptRuntime&, const NativeContext& c, Arguments a) {
        return names_equal(c, a, false);
    });
    natives.set(280, set_timer);
    natives.set(281, is_in_state);
    natives.set(284, get_state_name);
    natives.set(258, class_is_child_of);
    natives.set(303, is_a);
    natives.set(536, save_config);
    natives.set(546, update_url);
    // The other native groups, each registering its own numbers.
    install_latent_natives(natives);
    install_actor_natives(natives);
    install_movement_natives(natives);
    install_navigation_natives(natives);
    install_noise_natives(natives);
    install_gesture_natives(natives);
    install_spawn_natives(natives);
    install_reachability_natives(natives);
}

}  // namespace quorvel::world

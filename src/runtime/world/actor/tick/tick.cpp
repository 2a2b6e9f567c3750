/*
 * Advances the scripted world by one frame. `tick` first checks the delta and ages sound channels.
 * It then adds TimeDilation × delta to LevelInfo's TimeSeconds and runs animation through the hook
 * or the built-in path. Next it visits every live actor in ascending index order for Tick or
 * player events, latent and state code, timers, life span, physics and pawn pain. A script event's
 * failure is soft and becomes a diagnostic action, while a lookup or structural failure ends the
 * tick with the actions gathered so far. Property maps are taken out of `actor_properties` while
 * they are written and always put back before any error is reported.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/float_text.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// A timer whose rate is so small that adding it no longer moves its time (or one that fell
// far behind) would fire without end in one tick; it fires at most this often per tick and
// catches up over the following ones.
constexpr int max_timer_firings = 64;

// Appends a dispatched event's actions, and a diagnostic "<phase>: <error>" when it failed.
void append_soft(Batch<>&& result, std::string_view phase, ActorIndex actor,
                 ActorActions& actions) {
    // The actions are kept even when the event failed, so effects produced before the error still
    // reach the caller.
    for (auto& action : result.actions) actions.push_back(std::move(action));
    if (!result.ok())
        actions.push_back(ActorAction::ScriptDiagnostic{
            fmt::format("{}: {}", phase, result.result.error().to_string()), actor});
}

// The value of a float property as the lenient readers see it: the instance's, else the class
// default; none when absent or not a float.
std::expected<std::optional<float>, DispatchError> lenient_float(ScriptRuntime& world,
                                                                  const ResolvedObject& class_object,
                                                                  const PropertyMap& properties,
                                                                  std::string_view name) {
    // An error from the lookup itself propagates, while an absent property or one of another kind
    // only becomes none.
    const auto stored = QUORVEL_TRY(world.instance_property(class_object, properties, name));
    if (!stored) return std::nullopt;
    // A stored entry that is not a plain Value, or a Value of another kind, yields a null pointer
    // here and so reads as none.
    const auto* value = stored->get_if<Value>();
    const auto* number = value ? value->get_if<ValueKind::Float>() : nullptr;
    if (!number) return std::nullopt;
    return *number;
}

}  // namespace

// Returns a cached, sorted list of registered actors that are not destroyed, detecting changes
// only by the sizes of the two registries. For example, with 10 registered and 2 destroyed the
// list is built once. A third destruction then only filters the list, while a new registration or
// a shrunken destroyed set forces a full rebuild.
const std::vector<ActorIndex>& ScriptRuntime::live_actor_handles() {
    // The list is rebuilt when the registration count changed or the destroyed set became smaller
    // than when the list was last built.
    if (live_actors_registered != actor_classes.size() ||
        live_actors_destroyed > destroyed_actors.size()) {
        live_actor_list.clear();
        for (const auto& [actor, class_id] : actor_classes)
            if (!destroyed_actors.contains(actor)) live_actor_list.push_back(actor);
        // Sorting makes the visit order independent of the hash map's iteration order.
        std::sort(live_actor_list.begin(), live_actor_list.end());
        live_actors_registered = actor_classes.size();
        live_actors_destroyed = destroyed_actors.size();
    } else if (live_actors_destroyed != destroyed_actors.size()) {
        std::erase_if(live_actor_list,
                      [&](ActorIndex actor) { return destroyed_actors.contains(actor); });
        live_actors_destroyed = destroyed_actors.size();
    }
    return live_actor_list;
}

// Each channel's remaining time drops by pitch × delta, and the channel is removed once it reaches
// zero or less. For example, remaining 1.0, pitch 2 and delta 0.3 leave 0.4. The next such tick
// gives -0.2 and erases the channel. A channel with non-positive pitch never counts down, but it
// is still erased if its remaining time is already not positive.
void ScriptRuntime::tick_sound_channels(float delta) {
    for (auto it = sound_channels.begin(); it != sound_channels.end();) {
        SoundChannel& channel = it->second;
        if (channel.pitch > 0) channel.remaining -= channel.pitch * delta;
        // `erase` returns the following iterator, which keeps the loop valid while it removes
        // entries.
        it = channel.remaining > 0 ? std::next(it) : sound_channels.erase(it);
    }
}

// Writes TimeSeconds + TimeDilation × delta back into LevelInfo's instance properties. Both values
// are read from the instance, or else from the class default. For example, 10 seconds, dilation
// 0.5 and delta 0.2 give 10.1.
std::expected<void, DispatchError> ScriptRuntime::tick_level_time(float delta) {
    // Precondition: `level_info` is set, which `tick` checks before calling.
    const ActorIndex actor = *level_info;
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    const auto at_rest = actor_properties.find(actor);
    if (at_rest == actor_properties.end()) return fail(dispatch::ActiveActorContext{actor});

    const auto seconds = QUORVEL_TRY(lenient_float(*this, class_object, at_rest->second,
                                                   "TimeSeconds"));
    if (!seconds) return fail(dispatch::UnresolvedObject{"LevelInfo.TimeSeconds is not a float"});
    const auto dilation = QUORVEL_TRY(lenient_float(*this, class_object, at_rest->second,
                                                    "TimeDilation"));
    if (!dilation)
        return fail(dispatch::UnresolvedObject{"LevelInfo.TimeDilation is not a float"});
    const float time = *seconds + *dilation * delta;
    // The inputs and the sum are all checked, so an overflow to infinity also fails, and nothing
    // is written in either case.
    if (!std::isfinite(*seconds) || !std::isfinite(*dilation) || !std::isfinite(time))
        return fail(dispatch::UnresolvedObject{fmt::format(
            "LevelInfo time is invalid: time={}, dilation={}, delta={}",
            base::float_text(*seconds), base::float_text(*dilation),
            base::float_text(delta))});

    // The map is detached while it is written and reinserted before the error check, so a failed
    // write never leaves LevelInfo without its properties.
    auto entry = actor_properties.extract(actor);
    auto written = set_actor_value(class_object, entry.mapped(), "TimeSeconds",
                                   Value::floating(time));
    actor_properties.insert(std::move(entry));
    if (!written) return fail(dispatch::UnresolvedObject{std::move(written.error())});
    return {};
}

// With no physics hook, the built-in step runs on every call. With a hook, `simulated_actors`
// limits the hook to one run per actor per tick, so the second pass in `tick` reaches only actors
// the first pass did not.
std::expected<void, DispatchError> ScriptRuntime::tick_physics_pass(ActorIndex actor, float delta,
                                                                   ActorActions& actions) {
    if (destroyed_actors.contains(actor) || !actor_classes.contains(actor)) return {};
    if (!tick_hooks.physics) return tick_actor_physics_by_id(actor, actions, delta);
    // `insert` reports false when the actor was already simulated during this tick.
    if (!simulated_actors.insert(actor).second) return {};
    return tick_hooks.physics(*this, actor, delta, actions);
}

// Applies only to actors whose class is Pawn, as `class_has_name` reports it. It first updates the
// pawn's zone regions, then counts PainTime down and fires PainTimer when it runs out. For
// example, PainTime 0.05 with delta 0.1 leaves -0.05, which stores 0 and fires. PainTime 0 does
// nothing.
std::expected<void, DispatchError> ScriptRuntime::tick_pawn_pain(ActorIndex actor, float delta,
                                                                 ActorActions& actions) {
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(actor_classes.at(actor)));
    if (!QUORVEL_TRY(class_has_name(class_object, "Pawn"))) return {};
    auto entry = actor_properties.extract(actor);
    if (entry.empty()) return fail(dispatch::ActiveActorContext{actor});

    bool fired = false;
    auto stepped = [&]() -> std::expected<void, std::string> {
        QUORVEL_TRY(update_pawn_regions(actor, class_object, entry.mapped(), actions));
        const float pain = QUORVEL_TRY(actor_float_any(class_object, entry.mapped(), "PainTime"));
        // The negated test also skips a NaN PainTime.
        if (!(pain > 0)) return {};
        const float left = pain - delta;
        // A remainder under 0.001 counts as expired and is stored as exactly 0.
        fired = left < 0.001f;
        return set_actor_value(class_object, entry.mapped(), "PainTime",
                               Value::floating(fired ? 0.0f : left));
    }();
    // The region events may have lent the map out and back; it returns to the registry here.
    actor_properties.insert(std::move(entry));
    if (!stepped) return fail(dispatch::UnresolvedObject{std::move(stepped.error())});
    // PainTimer is dispatched only after the map is back in the registry, and its failure becomes
    // a diagnostic rather than ending the tick.
    if (fired)
        append_soft(dispatch_event_with_arguments(actor, actor_classes.at(actor), "PainTimer", {}),
                    "PainTimer", actor, actions);
    return {};
}

Batch<> ScriptRuntime::tick(float delta) {
    Batch<> out{{}, {}};
    ActorActions& actions = out.actions;
    // On a hard error the batch carries both the error and every action appended before it.
    const auto end = [&](DispatchError error) {
        out.result = std::unexpected(std::move(error));
        return std::move(out);
    };
    // -0 passes; every other negative value, infinity and NaN do not.
    if (!std::isfinite(delta) || delta < 0) return end(dispatch::InvalidDeltaTime{delta});
    if (delta == 0) delta = 0.0f;  // -0 behaves as 0

    // Cleared once per tick, so a physics hook can run once more for each actor in this frame.
    simulated_actors.clear();
    tick_sound_channels(delta);
    // Sound channels still advance before a missing LevelInfo ends the tick.
    if (!level_info) return end(dispatch::MissingLevelInfo{});
    if (auto done = tick_level_time(delta); !done) return end(std::move(done.error()));
    if (tick_hooks.animation) {
        if (auto done = tick_hooks.animation(*this, delta, actions); !done)
            return end(std::move(done.error()));
    } else {
        tick_animation_properties(
            delta, animated_actors, [this](ActorIndex actor) { animation_commands.erase(actor); },
            actions);
    }

    bool player_visited = false;
    // The pass walks a copy, ascending: scripts may register and destroy actors meanwhile, and
    // the order never depends on the registry's hash map.
    tick_visit_scratch = live_actor_handles();
    for (const ActorIndex actor : tick_visit_scratch) {
        // An actor destroyed earlier in this pass by another actor's script is skipped entirely,
        // timer included.
        if (destroyed_actors.contains(actor)) continue;

        // Player events or Tick.
        if (player_pawn == actor) {
            player_visited = true;
            if (auto done = tick_player_events(delta, actions); !done)
                return end(std::move(done.error()));
        } else if (const auto tick_function = tick_functions.find(actor);
                   tick_function != tick_functions.end() && !tick_failed.contains(actor) &&
                   actor_classes.contains(actor)) {
            std::optional<std::string_view> state;
            if (const auto it = actor_states.find(actor); it != actor_states.end() && it->second)
                state = *it->second;
            // The Tick may be disabled for the actor's current state, or for the actor when it has
            // no state.
            if (!event_disabled(disabled_events, actor, state, "Tick")) {
                const auto class_object = resolve_object(actor_classes.at(actor));
                if (!class_object) return end(class_object.error());
                // A copy: the Tick may change the actor's state and with it this entry.
                const ResolvedObject function = tick_function->second;
                auto result = execute_actor_function_inner(actor, *class_object, function,
                                                           {Value::floating(delta)}, nullptr);
                if (!result.ok()) tick_failed.insert(actor);
                append_soft(std::move(result), "Tick", actor, actions);
            }
        }

        // Latent step, then state code.
        if (!destroyed_actors.contains(actor)) {
            // The latent step reports whether the actor's state code may run in this tick.
            const auto ready = tick_latent_action(actor, delta, actions);
            if (!ready) return end(std::move(ready.error()));
            if (*ready) {
                if (auto done = execute_ready_state(actor, delta, actions); !done)
                    return end(std::move(done.error()));
            }
        }

        // Timer, whether or not the actor was destroyed in this visit.
        if (const auto timer = timers.find(actor); timer != timers.end())
            timer->second.remaining -= delta;
        // The timer is decremented once, then fires while its remaining time is not positive,
        // adding its rate for each firing. For example, remaining 0.05, rate 0.1 and delta 0.3
        // give -0.25. It then fires at -0.25, -0.15 and -0.05 and stops at 0.05, three firings in
        // all.
        for (int fired = 0; fired < max_timer_firings; ++fired) {
            // The timer is looked up again on each firing because the Timer event may have
            // replaced or cleared it.
            const auto timer = timers.find(actor);
            if (timer == timers.end() || timer->second.remaining > 0) break;
            // The timer is re-armed or removed before dispatch, so a Timer handler that sets a new
            // timer is not undone afterwards.
            if (timer->second.loop)
                timer->second.remaining += timer->second.rate;
            else
                timers.erase(timer);
            const auto class_id = actor_classes.find(actor);
            // An actor unregistered by an earlier firing gets no further Timer events.
            if (class_id == actor_classes.end()) break;
            append_soft(dispatch_event_with_arguments(actor, class_id->second, "Timer", {}),
                        "Timer", actor, actions);
        }

        // Life span.
        if (!destroyed_actors.contains(actor) && actor_classes.contains(actor)) {
            const ObjectId class_id = actor_classes.at(actor);
            const auto class_object = resolve_object(class_id);
            if (!class_object) return end(class_object.error());
            const auto property = find_property(*class_object, "LifeSpan");
            if (!property) return end(property.error());
            // `life` points into the stored value, which is updated in place before any event is
            // dispatched, so the pointer is never used after a script has run.
            float* life = nullptr;
            if (*property) {
                if (auto map = actor_properties.find(actor); map != actor_properties.end()) {
                    if (auto stored = map->second.find(**property); stored != map->second.end()) {
                        auto* value = stored->second.get_if<Value>();
                        life = value ? value->get_if<ValueKind::Float>() : nullptr;
                    }
                }
            }
            if (life && *life > 0) {
                // A life span that equals delta also expires.
                const bool expires = *life <= delta;
                *life = expires ? 0.0f : *life - delta;
                if (expires) {
                    append_soft(dispatch_event_with_arguments(actor, class_id, "Expired", {}),
                                "Expired", actor, actions);
                    // The Expired handler may already have destroyed the actor, and destruction
                    // then happens only once.
                    if (!destroyed_actors.contains(actor)) {
                        auto entry = actor_properties.extract(actor);
                        if (entry.empty()) return end(dispatch::ActiveActorContext{actor});
                        auto destroyed = destroy_actor(actor, *class_object, entry.mapped(),
                                                       actions);
                        actor_properties.insert(std::move(entry));
                        if (!destroyed)
                            return end(dispatch::UnresolvedObject{std::move(destroyed.error())});
                    }
                }
            }
        }

        // This runs after the life span step, so an actor that just expired is skipped by the
        // check in `tick_physics_pass`.
        if (auto done = tick_physics_pass(actor, delta, actions); !done)
            return end(std::move(done.error()));
        // Pawn pain needs the world's collision data, because region updates locate points in its
        // BSP tree.
        if (collision && actor_classes.contains(actor)) {
            if (auto done = tick_pawn_pain(actor, delta, actions); !done)
                return end(std::move(done.error()));
        }
    }

    // A player pawn absent from the live list still gets its events once per tick.
    if (player_pawn && !player_visited) {
        if (auto done = tick_player_events(delta, actions); !done)
            return end(std::move(done.error()));
    }
    // Actors spawned during the pass get their first physics step here.
    tick_visit_scratch = live_actor_handles();
    // The fresh list also includes actors spawned during the pass.
    for (const ActorIndex actor : tick_visit_scratch) {
        if (auto done = tick_physics_pass(actor, delta, actions); !done)
            return end(std::move(done.error()));
    }
    // ViewFlash runs last, and unlike Tick its failure ends the tick.
    if (player_pawn) {
        auto flash = dispatch_player_event("ViewFlash", {Value::floating(delta)});
        for (auto& action : flash.actions) actions.push_back(std::move(action));
        if (!flash.ok()) return end(std::move(flash.result.error()));
    }
    return out;
}

}  // namespace quorvel::world

/*
 * Advances actors' animation properties by elapsed time and raises the events this produces.
 * tick_animation_properties walks the animated set in actor order. For each actor it takes the
 * property map out of actor_properties and feeds it to animation_step repeatedly, until the tick's
 * seconds are spent, the step cap is hit or the animation stops. Each step consumes part of `left`
 * and returns an event (a notify function name or AnimEnd) and whether the actor leaves the
 * animated set. Any AnimEnd, from a step or from animation_finished, also clears FinishAnim latent
 * waits on that actor, while apply_root_motion moves an actor through the smooth-move path.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {

using detail::unresolved;
using runtime::Value;

// An actor's animation advances at most this many steps per tick: a sequence dense with
// notifies (or a rate far above the tick) cannot stall the tick.
constexpr int max_animation_steps = 10;

// What one animation step asks of the pass: an event to raise, and whether the animation
// has ended (the actor leaves the animated set).
struct StepOutcome {
    std::optional<std::string> event;
    // Set only when a non-looping animation reaches AnimLast, or when a tween-in reaches frame 0
    // with a zero rate; a looping AnimEnd keeps the actor animated.
    bool stop = false;
};

using Step = std::expected<StepOutcome, std::string>;

float length(runtime::Vector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The first notify between the old and the new frame whose function the actor has.
std::expected<std::optional<std::pair<float, std::string>>, std::string> next_animation_notify(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    std::span<const std::pair<float, std::string>> notifies, float from, float to) {
    // Notifies are scanned in stored order and the first match wins, so a later notify in the same
    // span waits for the next step, which starts at the frame this one sets.
    for (const auto& [time, function] : notifies) {
        // The window is open at `from` and closed at `to`, so the step that stops on a notify does
        // not find it again from that frame; a NaN time or bound fails the comparisons and is
        // skipped.
        if (!std::isfinite(time) || !(from < time) || !(time <= to)) continue;
        auto found = world.find_actor_function(actor, class_object, function);
        // A lookup error aborts the step; a notify whose function the actor lacks is passed over,
        // not reported.
        if (!found) return std::unexpected(found.error().to_string());
        if (*found) return std::pair{time, function};
    }
    return std::nullopt;
}

// One step of the actor's animation with `left` seconds, on its map the pass holds.
Step animation_step(ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
                    PropertyMap& map, float& left) {
    const auto write = [&](std::string_view name, const Value& value) {
        return world.set_actor_value(class_object, map, name, value);
    };
    const float frame = QUORVEL_TRY(world.actor_float_any(class_object, map, "AnimFrame"));
    const float rate = QUORVEL_TRY(world.actor_float_any(class_object, map, "AnimRate"));
    float effective = rate;
    if (rate < 0) {
        // A negative rate plays in proportion to the actor's speed, never below the minimum.
        const float minimum = QUORVEL_TRY(world.actor_float(class_object, map, "AnimMinRate"));
        const runtime::Vector velocity = QUORVEL_TRY(world.actor_vector(class_object, map,
                                                                         "Velocity"));
        // Example: rate -0.5 at speed 4 gives 2; with AnimMinRate 3 the effective rate is 3.
        const float scaled = -rate * length(velocity);
        // A NaN product, from a velocity holding NaN, falls back to the minimum rate.
        effective = std::isnan(scaled) ? minimum : std::max(minimum, scaled);
    }
    const float tween = QUORVEL_TRY(world.actor_float(class_object, map, "TweenRate"));
    const float last = QUORVEL_TRY(world.actor_float(class_object, map, "AnimLast"));
    const bool looping = QUORVEL_TRY(world.actor_bool(class_object, map, "bAnimLoop"));

    if (frame < 0) {  // tweening in
        // A zero tween rate never reaches frame 0, so the whole budget is spent and the frame
        // stays where it is.
        if (tween == 0) {
            left = 0;
            return StepOutcome{};
        }
        // Seconds needed to tween from `frame` up to 0: frame -0.5 with TweenRate 2 needs 0.25 s,
        // so a 0.1 s budget leaves the frame at -0.3 and spends it all.
        const float needed = -frame / tween;
        float reached = 0;
        if (left >= needed) {
            left = std::max(left - needed, 0.0f);
        } else {
            reached = frame + left * tween;
            left = 0;
        }
        QUORVEL_TRY(write("AnimFrame", Value::floating(reached)));
        // Only a rate of 0 ends the animation on reaching frame 0; with a rate set, the next loop
        // iteration plays on from frame 0 with the leftover budget.
        if (rate == 0 && reached == 0) {
            QUORVEL_TRY(write("bAnimFinished", Value::boolean(true)));
            return StepOutcome{"AnimEnd", true};
        }
        return StepOutcome{};
    }

    // A zero effective rate cannot move the frame; spending the budget ends this actor's stepping
    // for the tick.
    if (effective == 0) {
        left = 0;
        return StepOutcome{};
    }
    // Frame the budget would reach if nothing interrupts it: frame 0.2, effective rate 2, left 0.1
    // gives 0.4.
    float next = left * effective + frame;
    // With notifies on, a notify inside (frame, next] cuts the step short at that notify's time.
    if (QUORVEL_TRY(world.actor_bool(class_object, map, "bAnimNotify"))) {
        const StoredValue sequence = QUORVEL_TRY(world.required_actor_property(class_object, map,
                                                                               "AnimSequence"));
        // AnimSequence must hold a name; any other stored value fails the step with its debug
        // text.
        const auto* name = sequence.get_if<StoredValue::Name>();
        if (!name)
            return std::unexpected(
                fmt::format("actor property AnimSequence is {}", debug_text(sequence)));
        std::span<const std::pair<float, std::string>> notifies;
        // Sequences are keyed per actor, then by lower-cased name; an actor or sequence with no
        // entry leaves the span empty, so no notify fires.
        if (const auto table = world.animation_sequences.find(actor);
            table != world.animation_sequences.end()) {
            if (const auto found = table->second.find(base::ascii_lower(name->text));
                found != table->second.end())
                notifies = found->second.notifies;
        }
        const auto notify = QUORVEL_TRY(next_animation_notify(world, actor, class_object,
                                                              notifies, frame, next));
        if (notify) {
            QUORVEL_TRY(write("AnimFrame", Value::floating(notify->first)));
            // Only the time to reach the notify is charged: in the example above, a notify at 0.3
            // costs 0.1 / 2 = 0.05 s and leaves 0.05 s for the next step.
            left = std::max(left - (notify->first - frame) / effective, 0.0f);
            return StepOutcome{notify->second, false};
        }
    }

    if (looping) {
        // Reaching AnimLast in a loop raises AnimEnd without stopping; the next step starts at
        // last, where this test fails, so it plays on toward 1 and wraps.
        if (last > frame && next >= last) {
            QUORVEL_TRY(write("AnimFrame", Value::floating(last)));
            left = std::max(left - (last - frame) / effective, 0.0f);
            return StepOutcome{"AnimEnd", false};
        }
        float remaining = 0;
        // A result below the current frame is not written; the frame stays put.
        if (frame > next) {
            next = frame;
        } else if (next >= 1) {  // wrap to the start
            next = 0;
            // Wrapping charges only the time to reach 1: frame 0.9, effective rate 1, left 0.3
            // gives next 1.2, frame 0 and 0.2 s left for another step.
            remaining = std::max(left - (1 - frame) / effective, 0.0f);
        }
        QUORVEL_TRY(write("AnimFrame", Value::floating(next)));
        // Without a wrap the whole budget is used, ending this actor's steps for the tick.
        left = remaining;
        return StepOutcome{};
    }
    // A one-shot animation clamps to AnimLast, zeroes its rate, marks itself finished and asks to
    // leave the animated set.
    if (next >= last) {
        QUORVEL_TRY(write("AnimFrame", Value::floating(last)));
        QUORVEL_TRY(write("AnimRate", Value::floating(0)));
        QUORVEL_TRY(write("bAnimFinished", Value::boolean(true)));
        left = std::max(left - (last - frame) / effective, 0.0f);
        return StepOutcome{"AnimEnd", true};
    }
    // Otherwise the frame only moves forward and the budget is exhausted.
    if (frame > next) next = frame;
    QUORVEL_TRY(write("AnimFrame", Value::floating(next)));
    left = 0;
    return StepOutcome{};
}

}  // namespace

// Clears the FinishAnim latent action of every state frame waiting on this actor; frames waiting
// on other actors or on other latent actions keep theirs.
void ScriptRuntime::release_finish_anim(ActorIndex actor) {
    for (auto& [owner, frame] : state_frames) {
        const auto* waiting = frame.latent.get_if<LatentAction::FinishAnim>();
        if (waiting && waiting->actor == actor) frame.latent = LatentAction::None{};
    }
}

void ScriptRuntime::tick_animation_properties(float delta, ActorSet& animated,
                                              const std::function<void(ActorIndex)>& on_end,
                                              ActorActions& actions) {
    // A sorted copy is iterated because steps and their events erase from `animated` during the
    // loop, and sorting makes a tick's events come out in actor index order.
    std::vector<ActorIndex> snapshot(animated.begin(), animated.end());
    std::sort(snapshot.begin(), snapshot.end());
    const auto diagnose = [&](ActorIndex actor, std::string text) {
        actions.push_back(ActorAction::ScriptDiagnostic{std::move(text), actor});
    };
    for (const ActorIndex actor : snapshot) {
        if (destroyed_actors.contains(actor)) continue;
        const auto class_id = actor_classes.find(actor);
        if (class_id == actor_classes.end()) {
            diagnose(actor, fmt::format("Animation: actor {} is not registered", actor));
            continue;
        }
        const auto class_object = resolve_object(class_id->second);
        if (!class_object) {
            diagnose(actor, fmt::format("Animation: {}", class_object.error().to_string()));
            continue;
        }
        // Each actor gets the full tick delta as its own budget.
        float left = delta;
        // The cap bounds how many events one actor raises per tick; time still unspent after ten
        // steps is dropped, not carried into the next tick.
        for (int steps = 0; left > 0 && steps < max_animation_steps; ++steps) {
            // Rechecked on each step, since the previous step's event handler may have destroyed
            // the actor or ended its animation.
            if (destroyed_actors.contains(actor) || !animated.contains(actor)) break;
            // The map leaves actor_properties for the step and returns before any event is
            // dispatched; an empty extract means the map is already out in another context.
            auto entry = actor_properties.extract(actor);
            if (entry.empty()) {
                diagnose(actor, fmt::format("Animation: animation actor {} is active", actor));
                break;
            }
            auto outcome = animation_step(*this, actor, *class_object, entry.mapped(), left);
            // Reinserted before the error check, so a failing step never loses the actor's map.
            actor_properties.insert(std::move(entry));
            if (!outcome) {
                diagnose(actor, fmt::format("Animation: {}", outcome.error()));
                break;
            }
            if (outcome->event == "AnimEnd") release_finish_anim(actor);
            // Removal and on_end run before the AnimEnd event is dispatched, so its handlers
            // already see the actor outside the animated set.
            if (outcome->stop) {
                animated.erase(actor);
                if (on_end) on_end(actor);
            }
            if (outcome->event) {
                // A failing handler is reported but does not end the actor's steps; its actions
                // are still appended.
                auto raised = dispatch_event_with_arguments(actor, actor_classes.at(actor),
                                                            *outcome->event, {});
                for (auto& action : raised.actions) actions.push_back(std::move(action));
                if (!raised.ok())
                    diagnose(actor, fmt::format("Animation event {}: {}", *outcome->event,
                                                raised.result.error().to_string()));
            }
        }
    }
}

// Finishes an animation the pass is not stepping: only for a registered actor outside the animated
// set, and only while bAnimFinished is unset, otherwise nothing happens. AnimFrame jumps to
// AnimLast; a looping animation keeps its rate and is not passed to on_end, but AnimEnd is still
// raised.
Batch<> ScriptRuntime::animation_finished(ActorIndex actor, const ActorSet& animated,
                                          const std::function<void(ActorIndex)>& on_end) {
    if (animated.contains(actor) || !actor_classes.contains(actor)) return {{}, {}};
    const auto class_object = detail::registered_class(*this, actor);
    if (!class_object) return {{}, std::unexpected(class_object.error())};
    bool ended = false;
    bool looping = false;
    auto done = detail::with_map_out(
        *this, actor, [&](PropertyMap& map) -> std::expected<void, std::string> {
            if (QUORVEL_TRY(actor_bool(*class_object, map, "bAnimFinished"))) return {};
            ended = true;
            looping = QUORVEL_TRY(actor_bool(*class_object, map, "bAnimLoop"));
            release_finish_anim(actor);
            const float last = QUORVEL_TRY(actor_float(*class_object, map, "AnimLast"));
            QUORVEL_TRY(set_actor_value(*class_object, map, "AnimFrame", Value::floating(last)));
            if (looping) return {};
            QUORVEL_TRY(set_actor_value(*class_object, map, "AnimRate", Value::floating(0)));
            return set_actor_value(*class_object, map, "bAnimFinished", Value::boolean(true));
        });
    if (!done) return {{}, std::unexpected(std::move(done.error()))};
    // The outer error means the map could not be lent; the inner one means a property read or
    // write failed.
    if (!*done) return {{}, std::unexpected(unresolved(std::move(done->error())))};
    if (!ended) return {{}, {}};
    if (!looping && on_end) on_end(actor);
    return dispatch_event_with_arguments(actor, actor_classes.at(actor), "AnimEnd", {});
}

Batch<> ScriptRuntime::apply_root_motion(ActorIndex actor, runtime::Vector delta) {
    // Non-finite offsets are refused before any actor state is touched.
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y) || !std::isfinite(delta.z))
        return {{}, std::unexpected(unresolved("root motion delta is not finite"))};
    const auto class_object = detail::registered_class(*this, actor);
    if (!class_object) return {{}, std::unexpected(class_object.error())};
    ActorActions actions;
    // The move runs against the lent map and collects actions, which are returned only when both
    // the lending and the move succeed.
    auto moved = detail::with_map_out(*this, actor, [&](PropertyMap& map) {
        return move_actor_smooth(actor, *class_object, delta, map, actions);
    });
    if (!moved) return {{}, std::unexpected(std::move(moved.error()))};
    if (!*moved) return {{}, std::unexpected(unresolved(std::move(moved->error())))};
    return {std::move(actions), {}};
}

}  // namespace quorvel::world

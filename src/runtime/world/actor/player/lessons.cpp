/*
 * Finishes the scripted spell-lesson and wizard-card pickup sequences once the player pawn reaches
 * the matching state. complete_active_spell_lesson finds the lowest-handle live SpellLearnTrigger
 * whose Player refers to the pawn and passes it to complete_spell_lesson. That method scores the
 * trigger's iNumHousePoints, writes the results to the trigger and the pawn, raises AddHousePoints
 * and destroys the trigger. complete_active_wizard_card_pickup zeroes the timers of each rising
 * WizzardCardIcon, ticks it with no elapsed time, and then raises EndPickup. Each method returns
 * the actions it collected together with its result.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/checked.h"
#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {

using detail::unresolved;
using runtime::Value;
using runtime::ValueKind;

// The registered actors, ascending, so the first match is the lowest handle.
std::vector<ActorIndex> ascending(const ActorMap<ObjectId>& classes) {
    std::vector<ActorIndex> out;
    out.reserve(classes.size());
    for (const auto& entry : classes) out.push_back(entry.first);
    // Sorting makes the scan go by handle whatever order the map iterates in.
    std::sort(out.begin(), out.end());
    return out;
}

// The state name is compared ignoring ASCII case. An actor with no entry, or with an empty state,
// is in no state.
bool in_state(const ScriptRuntime& world, ActorIndex actor, std::string_view state) {
    const auto found = world.actor_states.find(actor);
    return found != world.actor_states.end() && found->second &&
           base::ascii_iequals(*found->second, state);
}

// Two writes in order, the second skipped when the first fails.
std::expected<void, std::string> write_pair(ScriptRuntime& world, const ResolvedObject& class_object,
                                            PropertyMap& map, std::string_view first,
                                            const Value& first_value, std::string_view second,
                                            const Value& second_value) {
    // QUORVEL_TRY returns the first write's error, so the second write is not attempted.
    QUORVEL_TRY(world.set_actor_value(class_object, map, first, first_value));
    return world.set_actor_value(class_object, map, second, second_value);
}

// Appends a dispatch's actions; its failure becomes the call's.
std::expected<void, DispatchError> take(Batch<>&& batch, ActorActions& actions) {
    for (auto& action : batch.actions) actions.push_back(std::move(action));
    return std::move(batch.result);
}

}  // namespace

// Returns the pair (lesson, total). The total is the checked sum of all entries. The lesson points
// are the total minus entry 3, which is the sum of the other entries. For example, [3, 5, 2, 7]
// gives a total of 17 and lesson points of 10. The array needs at least four entries, and each
// must be an integer Value.
std::expected<std::pair<std::int32_t, std::int32_t>, std::string> spell_lesson_points(
    const std::optional<StoredValue>& value) {
    const auto* entries = value ? value->get_if<StoredArray>() : nullptr;
    if (!entries)
        return std::unexpected(fmt::format("iNumHousePoints is {}", detail::found_text(value)));
    if (entries->size() < 4)
        return std::unexpected(fmt::format("iNumHousePoints has only {} entries", entries->size()));
    std::int32_t total = 0;
    for (const auto& entry : *entries) {
        const auto* number = entry.get_if<Value>();
        const auto* score = number ? number->get_if<ValueKind::Int>() : nullptr;
        if (!score) return std::unexpected(fmt::format("round score is {}", debug_text(entry)));
        const auto sum = base::checked_add(total, *score);
        if (!sum) return std::unexpected(std::string{"round score total overflows i32"});
        total = *sum;
    }
    // The loop has already checked that every entry, index 3 included, holds an Int, so neither
    // lookup here is null.
    const std::int32_t fourth = *(*entries)[3].get_if<Value>()->get_if<ValueKind::Int>();
    // Two's complement: the lesson points wrap rather than fail, as the total cannot.
    const auto lesson = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) -
                                                  static_cast<std::uint32_t>(fourth));
    return std::pair{lesson, total};
}

Batch<> ScriptRuntime::complete_active_spell_lesson() {
    // When the pawn is not learning a spell, the call does nothing and succeeds with no actions.
    if (!player_pawn || !in_state(*this, *player_pawn, "spelllearning")) return {{}, {}};
    for (const ActorIndex actor : ascending(actor_classes)) {
        // Destroyed actors are skipped before their class is resolved.
        if (destroyed_actors.contains(actor)) continue;
        // A non-match yields nullopt so the scan moves on, while a lookup error ends the whole
        // call.
        auto found = [&]() -> std::expected<std::optional<ResolvedObject>, DispatchError> {
            const auto class_object = QUORVEL_TRY(detail::registered_class(*this, actor));
            if (!QUORVEL_TRY(class_has_name(class_object, "SpellLearnTrigger")))
                return std::nullopt;
            const PropertyMap& map = *QUORVEL_TRY(detail::resting_map(*this, actor));
            const auto player = QUORVEL_TRY(
                detail::object_property(*this, class_object, map, "Player"));
            if (!player) return std::nullopt;
            // player_pawn is an optional index, and the comparison only matches a trigger that
            // refers to the current pawn.
            const auto handle = actor_handles.find(*player);
            if (handle == actor_handles.end() || handle->second != player_pawn)
                return std::nullopt;
            return class_object;
        }();
        if (!found) return {{}, std::unexpected(std::move(found.error()))};
        // Only the first matching trigger is completed per call.
        if (*found)
            return complete_spell_lesson(actor, **found, actor_properties.at(actor));
    }
    return {{}, {}};
}

Batch<> ScriptRuntime::complete_spell_lesson(ActorIndex trigger,
                                             const ResolvedObject& trigger_class,
                                             PropertyMap trigger_properties) {
    ActorActions actions;
    auto done = [&]() -> std::expected<void, DispatchError> {
        const auto scores = QUORVEL_TRY(
            instance_property(trigger_class, trigger_properties, "iNumHousePoints"));
        const auto points = spell_lesson_points(scores);
        if (!points)
            return std::unexpected(
                unresolved(fmt::format("spell lesson score is invalid: {}", points.error())));
        const auto [lesson, total] = *points;
        // LessonLevel is set to 4, and TotalHousePointScore gets the full total, such as 17 in the
        // example above.
        if (auto written = write_pair(*this, trigger_class, trigger_properties, "LessonLevel",
                                      Value::integer(4), "TotalHousePointScore",
                                      Value::integer(total));
            !written)
            return std::unexpected(unresolved(std::move(written.error())));
        // The trigger's map is stored back before with_map_out later takes it out again for
        // destroy_actor.
        actor_properties.insert_or_assign(trigger, std::move(trigger_properties));

        const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
        // The pawn's iLessonPoints gets the total, not the lesson points.
        auto rewarded = QUORVEL_TRY(detail::with_map_out(*this, pawn, [&](PropertyMap& map) {
            return write_pair(*this, pawn_class, map, "iLevelReached", Value::integer(4),
                              "iLessonPoints", Value::integer(total));
        }));
        if (!rewarded) return std::unexpected(unresolved(std::move(rewarded.error())));

        // AddHousePoints receives the lesson points, such as 10 for [3, 5, 2, 7].
        QUORVEL_TRY(take(dispatch_player_event("AddHousePoints", {Value::integer(lesson)}),
                         actions));
        // A bStatic or bNoDelete trigger refuses and stays: it completes again next time.
        auto destroyed = QUORVEL_TRY(detail::with_map_out(*this, trigger, [&](PropertyMap& map) {
            return destroy_actor(trigger, trigger_class, map, actions);
        }));
        if (!destroyed) return std::unexpected(unresolved(std::move(destroyed.error())));
        return {};
    }();
    // Actions collected before a failure are returned along with the error.
    return {std::move(actions), std::move(done)};
}

Batch<> ScriptRuntime::complete_active_wizard_card_pickup() {
    if (!player_pawn || !in_state(*this, *player_pawn, "PickingUpWizardCard")) return {{}, {}};
    ActorActions actions;
    auto done = [&]() -> std::expected<void, DispatchError> {
        for (const ActorIndex actor : ascending(actor_classes)) {
            // Only icons in the rising state are touched, and destroyed ones are skipped first.
            if (destroyed_actors.contains(actor) || !in_state(*this, actor, "rising")) continue;
            const auto class_object = QUORVEL_TRY(detail::registered_class(*this, actor));
            if (!QUORVEL_TRY(class_has_name(class_object, "WizzardCardIcon"))) continue;
            auto stopped = QUORVEL_TRY(detail::with_map_out(*this, actor, [&](PropertyMap& map) {
                return write_pair(*this, class_object, map, "fTimeToTargetPoint",
                                  Value::floating(0), "fTimeToWait", Value::floating(0));
            }));
            if (!stopped) return std::unexpected(unresolved(std::move(stopped.error())));
            // A Tick with zero elapsed time follows the zeroed timers, so the icon's script sees
            // both timers already at 0.
            QUORVEL_TRY(take(dispatch_event_with_arguments(actor, actor_classes.at(actor), "Tick",
                                                           {Value::floating(0)}),
                             actions));
        }
        // EndPickup is raised even when no rising icon was found.
        return take(dispatch_player_event("EndPickup", {}), actions);
    }();
    return {std::move(actions), std::move(done)};
}

}  // namespace quorvel::world

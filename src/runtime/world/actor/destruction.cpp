/*
 * Destroys actors. destroy_actor refuses static or undeletable actors, then marks the actor
 * bDeleteMe, detaches it from its base, drops its tick, state and collision entries, raises
 * Destroyed once and detaches each actor based on it. Only after all of that does it record the
 * actor as destroyed and queue a DestroyActor action. unfinished_destroys records, for an actor
 * whose Destroy has begun, whether Destroyed was raised, so a later call can finish a Destroy that
 * failed part-way without raising the event twice. destroys_in_progress, kept by a scope guard,
 * tells a nested Destroy of the same actor apart from such a resume.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/world/detail/lent_map.h"
#include "runtime/world/detail/refusal.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

using detail::refuse;

// A flag Destroy reads from the instance alone: false when unset, an error when the class
// chain lacks it or it holds no boolean.
std::expected<bool, std::string> destroy_flag(ScriptRuntime& world,
                                              const ResolvedObject& class_object,
                                              const PropertyMap& properties,
                                              std::string_view name) {
    auto property = world.find_property(class_object, name);
    if (!property) return refuse(property.error());
    if (!*property) return refuse(fmt::format("Destroy property {} is missing", name));
    const auto value = properties.find(**property);
    if (value == properties.end()) return false;
    if (const auto* plain = value->second.get_if<Value>())
        if (const auto* flag = plain->get_if<ValueKind::Bool>()) return *flag;
    return refuse(fmt::format("Destroy property {} is {}", name, debug_text(value->second)));
}

// Marks the actor as inside a Destroy for as long as the Destroy runs.
class DestroyInProgress {
public:
    DestroyInProgress(ActorSet& set, ActorIndex actor) : m_set{set}, m_actor{actor} {
        m_set.insert(actor);
    }
    DestroyInProgress(const DestroyInProgress&) = delete;
    DestroyInProgress& operator=(const DestroyInProgress&) = delete;
    // The destructor removes the actor even when Destroy returns early with an error, so a failed
    // Destroy never stays marked in progress.
    ~DestroyInProgress() { m_set.erase(m_actor); }

private:
    ActorSet& m_set;
    ActorIndex m_actor;
};

}  // namespace

std::expected<bool, std::string> ScriptRuntime::destroy_actor(ActorIndex actor,
                                                              const ResolvedObject& class_object,
                                                              PropertyMap& properties,
                                                              ActorActions& actions) {
    // false means the actor refused destruction; true means it is destroyed, already was, or is
    // being destroyed further up.
    if (QUORVEL_TRY(destroy_flag(*this, class_object, properties, "bStatic"))) return false;
    if (QUORVEL_TRY(destroy_flag(*this, class_object, properties, "bNoDelete"))) return false;
    if (destroyed_actors.contains(actor)) return true;
    // An actor marked bDeleteMe is being destroyed: by a Destroy further up (its Destroyed
    // event asking again), or by script. One whose Destroy failed half-way is finished here.
    const auto unfinished = unfinished_destroys.find(actor);
    // Resuming needs an unfinished record and no Destroy of this actor already running, so a
    // nested call from the Destroyed handler sees bDeleteMe and returns true without repeating the
    // steps.
    const bool resuming = unfinished != unfinished_destroys.end() &&
                          !destroys_in_progress.contains(actor);
    if (QUORVEL_TRY(destroy_flag(*this, class_object, properties, "bDeleteMe")) && !resuming)
        return true;
    // Carries over whether the interrupted Destroy had already raised Destroyed.
    bool event_raised = resuming && unfinished->second;

    DestroyInProgress in_progress{destroys_in_progress, actor};
    // Until the last step the actor counts as unfinished, so a failure below leaves it for the
    // next Destroy to complete.
    unfinished_destroys.insert_or_assign(actor, event_raised);
    QUORVEL_TRY(set_actor_value(class_object, properties, "bDeleteMe", Value::boolean(true)));
    // Detaches the actor from its own base, with nullopt as the new base.
    QUORVEL_TRY(set_actor_base(actor, class_object, properties, std::nullopt, actions));
    tick_functions.erase(actor);
    tick_failed.erase(actor);
    state_frames.erase(actor);
    // Only actors inside the collision table have an entry to clear and reindex.
    if (actor < collision_actors.size()) {
        collision_actors[actor].reset();
        reindex_cached_collision_actor(actor);
    }
    if (!event_raised) {
        QUORVEL_TRY(call_actor_event(actor, class_object, properties, "Destroyed", {}, actions));
        event_raised = true;
        // Recorded right after the event, so a failure in the steps below resumes without raising
        // Destroyed again.
        unfinished_destroys.insert_or_assign(actor, true);
    }
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end())
        return refuse(fmt::format("runtime actor {} has no object identity", actor));

    // The caller must hold the actor's map outside actor_properties; finding it there means
    // another context has it.
    if (actor_properties.contains(actor))
        return refuse(DispatchError{dispatch::ActiveActorContext{actor}});
    std::expected<void, std::string> detached;
    {
        // Lends the actor's map back into actor_properties while riders are detached; returned()
        // reports whether it came back at the end.
        detail::LentMap lent{actor_properties, actor, properties};
        std::vector<ActorIndex> riders;
        if (const auto found = based_actors_by_base.find(identity->second);
            found != based_actors_by_base.end())
            riders = found->second;
        for (const ActorIndex rider : riders) {
            if (destroyed_actors.contains(rider)) continue;
            const auto class_id = actor_classes.find(rider);
            if (class_id == actor_classes.end()) {
                detached = refuse(DispatchError{dispatch::UnregisteredActor{rider}});
                break;
            }
            const auto rider_class = resolve_object(class_id->second);
            if (!rider_class) {
                detached = refuse(rider_class.error());
                break;
            }
            // Each rider's map is taken out for its detach and put back before the result is
            // checked.
            auto entry = actor_properties.extract(rider);
            if (entry.empty()) {
                detached = refuse(fmt::format("based actor {} instance is active", rider));
                break;
            }
            detached = set_actor_base(rider, *rider_class, entry.mapped(), std::nullopt, actions);
            actor_properties.insert(std::move(entry));
            // The first failure stops the loop; the remaining riders stay based, and the actor
            // stays unfinished for a later Destroy.
            if (!detached) break;
        }
        if (!lent.returned()) return refuse(DispatchError{dispatch::ActiveActorContext{actor}});
    }
    if (!detached) return std::unexpected(std::move(detached.error()));

    // Final bookkeeping runs only once every step has succeeded: the actor counts as destroyed,
    // its resume record goes, and its timers, animation and sound channels keyed by it are
    // dropped.
    destroyed_actors.insert(actor);
    unfinished_destroys.erase(actor);
    timers.erase(actor);
    animated_actors.erase(actor);
    std::erase_if(sound_channels, [actor](const auto& entry) { return entry.first.first == actor; });
    actions.push_back(ActorAction::DestroyActor{actor});
    return true;
}

}  // namespace quorvel::world

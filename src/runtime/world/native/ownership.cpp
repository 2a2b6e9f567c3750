/*
 * Carries out the world-side effects of ownership changes, Level pawn lists and team comparison
 * for scripted actors. The calling actor's class and property map arrive as arguments. Other
 * actors are reached through actor_handles (object to index), actor_classes (index to class) and
 * actor_properties (index to map at rest). Their maps are borrowed with TakenMap or LentMap for
 * one step only, so an actor whose map is missing from actor_properties counts as busy and is
 * refused or skipped. Failures return as error text.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/world/detail/lent_map.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;

namespace {

using detail::TakenMap;

using detail::refuse;

// A registered actor's class, loaded.
std::optional<ResolvedObject> loaded_class(ScriptRuntime& world, ActorIndex actor,
                                           std::string& error) {
    // Callers tell the outcomes apart by error. An unregistered actor gives none and leaves error
    // empty. A class that fails to resolve gives none with the resolver's text in error. Otherwise
    // the result is the resolved class.
    const auto class_id = world.actor_classes.find(actor);
    if (class_id == world.actor_classes.end()) return std::nullopt;
    auto resolved = world.resolve_object(class_id->second);
    if (!resolved) {
        error = resolved.error().to_string();
        return std::nullopt;
    }
    return std::move(*resolved);
}

// An object counts only when its handle is known and that handle also has a class; otherwise
// set_actor_owner silently skips telling it.
std::optional<ActorIndex> registered_actor(const ScriptRuntime& world, const ObjectId& id) {
    const auto found = world.actor_handles.find(id);
    if (found == world.actor_handles.end() || !world.actor_classes.contains(found->second))
        return std::nullopt;
    return found->second;
}

// The Level an AddPawn or RemovePawn works on: its handle and loaded class.
std::expected<std::pair<ActorIndex, ResolvedObject>, std::string> pawn_level(
    ScriptRuntime& world, std::string_view native, const ResolvedObject& class_object,
    const PropertyMap& properties) {
    // An unreadable Level returns its error unchanged; a Level that reads as none is refused with
    // the native's name in the text.
    const auto level = QUORVEL_TRY(world.actor_object(class_object, properties, "Level"));
    if (!level) return refuse(fmt::format("{} actor has no Level", native));
    const auto handle = world.actor_handles.find(*level);
    if (handle == world.actor_handles.end())
        return refuse(fmt::format("{} Level is not a registered actor", native));
    std::string error;
    auto level_class = loaded_class(world, handle->second, error);
    // The resolver's error is checked first, because loaded_class fills error only on that path;
    // the no-class message covers an unregistered class.
    if (!error.empty()) return refuse(std::move(error));
    if (!level_class)
        return refuse(fmt::format("{} Level actor {} has no class", native, handle->second));
    return std::pair{handle->second, std::move(*level_class)};
}

// Used when the Level's map is absent from actor_properties, which these natives report as the
// Level being active.
std::string inactive(std::string_view native, ActorIndex level) {
    return fmt::format("{} Level actor {} instance is active", native, level);
}

}  // namespace

std::expected<void, std::string> ScriptRuntime::set_actor_owner(ActorIndex actor,
                                                                const ResolvedObject& class_object,
                                                                PropertyMap& properties,
                                                                std::optional<ObjectId> owner,
                                                                ActorActions& actions) {
    // Setting the same owner again, including none to none, sends no events and writes nothing.
    const auto old_owner = QUORVEL_TRY(actor_object(class_object, properties, "Owner"));
    if (old_owner == owner) return {};
    const auto id = actor_ids.find(actor);
    if (id == actor_ids.end())
        return refuse(fmt::format("runtime actor {} has no object identity", actor));
    const std::int32_t handle = QUORVEL_TRY(texted(object_handle(id->second)));
    // The owners' handlers may look at the child, so its map goes back to the world for them.
    const auto tell = [&](const std::optional<ObjectId>& who,
                          std::string_view event) -> std::expected<void, std::string> {
        if (!who) return {};
        const auto other = registered_actor(*this, *who);
        if (!other) return {};
        // LentMap puts the child's map back under its index while the handler runs. An entry
        // already there is refused as an active-actor dispatch error.
        if (actor_properties.contains(actor))
            return refuse(DispatchError{dispatch::ActiveActorContext{actor}}.to_string());
        detail::LentMap lent{actor_properties, actor, properties};
        return call_other_actor_event(*other, event, {Value::object(handle)}, actions);
    };
    // The old owner hears LostChild while the stored Owner is still the old one. Then Owner is
    // written, then the new owner hears GainedChild. A failing LostChild leaves Owner unwritten
    // and skips GainedChild.
    QUORVEL_TRY(tell(old_owner, "LostChild"));
    QUORVEL_TRY(set_actor_stored(class_object, properties, "Owner", StoredValue::object(owner)));
    return tell(owner, "GainedChild");
}

std::expected<void, std::string> ScriptRuntime::add_pawn(ActorIndex pawn,
                                                         const ResolvedObject& class_object,
                                                         PropertyMap& properties) {
    const auto [level, level_class] =
        QUORVEL_TRY(pawn_level(*this, "AddPawn", class_object, properties));
    // The Level's map stays taken out of actor_properties for the rest of the call; an empty take
    // means the Level is not at rest.
    TakenMap taken{actor_properties, level};
    if (taken.empty()) return refuse(inactive("AddPawn", level));
    auto& level_properties = taken.properties();
    const StoredValue head =
        QUORVEL_TRY(required_actor_property(level_class, level_properties, "PawnList"));
    // StoredValue::object carries an optional id, so an empty list passes; any other kind is
    // refused before anything is written.
    if (!head.get_if<StoredValue::Object>())
        return refuse(fmt::format("AddPawn Level.PawnList is {}", debug_text(head)));
    // Pushes the pawn on the front: with PawnList A -> B, adding C writes C.nextPawn = A, then
    // PawnList = C, giving C -> A -> B.
    QUORVEL_TRY(set_actor_stored(class_object, properties, "nextPawn", head));
    const auto id = actor_ids.find(pawn);
    if (id == actor_ids.end())
        return refuse(fmt::format("AddPawn actor {} has no object identity", pawn));
    return set_actor_stored(level_class, level_properties, "PawnList",
                            StoredValue::object(id->second));
}

std::expected<void, std::string> ScriptRuntime::remove_pawn(ActorIndex pawn,
                                                            const ResolvedObject& class_object,
                                                            PropertyMap& properties) {
    const auto [level, level_class] =
        QUORVEL_TRY(pawn_level(*this, "RemovePawn", class_object, properties));
    const auto id_entry = actor_ids.find(pawn);
    if (id_entry == actor_ids.end())
        return refuse(fmt::format("RemovePawn actor {} has no object identity", pawn));
    const ObjectId id = id_entry->second;
    // The successor is read before unlinking so it can be spliced into whichever link pointed at
    // this pawn.
    const auto successor = QUORVEL_TRY(actor_object(class_object, properties, "nextPawn"));

    // The lambda scopes every TakenMap, so the Level's and candidates' maps are released before
    // the pawn's own nextPawn is cleared.
    const auto unlink = [&]() -> std::expected<void, std::string> {
        TakenMap taken{actor_properties, level};
        if (taken.empty()) return refuse(inactive("RemovePawn", level));
        auto& level_properties = taken.properties();
        const auto head = QUORVEL_TRY(actor_object(level_class, level_properties, "PawnList"));
        if (head == id)
            return set_actor_stored(level_class, level_properties, "PawnList",
                                    StoredValue::object(successor));
        // The predecessor is the first Pawn, by handle, whose nextPawn is this pawn.
        std::vector<ActorIndex> candidates;
        // Sorting by index makes the chosen predecessor independent of actor_classes' iteration
        // order.
        for (const auto& [actor, class_id] : actor_classes)
            if (actor != pawn && actor != level) candidates.push_back(actor);
        std::ranges::sort(candidates);
        for (const ActorIndex actor : candidates) {
            std::string error;
            const auto candidate_class = loaded_class(*this, actor, error);
            if (!error.empty()) return refuse(std::move(error));
            if (!candidate_class)
                return refuse(fmt::format("RemovePawn actor {} has no class", actor));
            // Actors for which class_has_name reports no Pawn are passed over. So are actors whose
            // map is not at rest, which keep their old link.
            if (!QUORVEL_TRY(texted(class_has_name(*candidate_class, "Pawn")))) continue;
            TakenMap candidate{actor_properties, actor};
            if (candidate.empty()) continue;
            const auto next =
                QUORVEL_TRY(actor_object(*candidate_class, candidate.properties(), "nextPawn"));
            // For A -> B -> C, removing B sets A's nextPawn to C; only the first match changes.
            // Finding none is not an error.
            if (next != id) continue;
            return set_actor_stored(*candidate_class, candidate.properties(), "nextPawn",
                                    StoredValue::object(successor));
        }
        return {};
    };
    QUORVEL_TRY(unlink());
    // Cleared also when the pawn was in no list: it names no successor any more either way.
    return set_actor_stored(class_object, properties, "nextPawn", StoredValue::object(std::nullopt));
}

std::expected<bool, std::string> ScriptRuntime::same_team(const ResolvedObject& first_class,
                                                          const PropertyMap& first,
                                                          const ResolvedObject& second_class,
                                                          const PropertyMap& second) {
    // A linked actor's handle, loaded class and map at rest; none where the chain breaks.
    struct Linked {
        ActorIndex actor;
        ResolvedObject class_object;
        const PropertyMap* properties;
    };
    const auto linked =
        [&](const std::optional<ObjectId>& id) -> std::expected<std::optional<Linked>, std::string> {
        // A break in the chain, such as no id, an unregistered object, no class or a map not at
        // rest, gives none and the caller answers false. Only a class that fails to resolve is an
        // error.
        if (!id) return std::nullopt;
        const auto handle = actor_handles.find(*id);
        if (handle == actor_handles.end()) return std::nullopt;
        std::string error;
        auto class_object = loaded_class(*this, handle->second, error);
        if (!error.empty()) return refuse(std::move(error));
        if (!class_object) return std::nullopt;
        const auto properties = actor_properties.find(handle->second);
        if (properties == actor_properties.end()) return std::nullopt;
        return Linked{handle->second, std::move(*class_object), &properties->second};
    };

    // Only the first pawn's Level is followed. Its Game's bTeamGame must hold a plain true Bool;
    // anything else means not the same team.
    const auto level = QUORVEL_TRY(linked(QUORVEL_TRY(actor_object(first_class, first, "Level"))));
    if (!level) return false;
    const auto game = QUORVEL_TRY(linked(
        QUORVEL_TRY(actor_object(level->class_object, *level->properties, "Game"))));
    if (!game) return false;
    const auto team_game = QUORVEL_TRY(
        texted(instance_property(game->class_object, *game->properties, "bTeamGame")));
    const auto* team_value = team_game ? team_game->get_if<Value>() : nullptr;
    const auto* team_flag = team_value ? team_value->get_if<runtime::ValueKind::Bool>() : nullptr;
    if (!team_flag || !*team_flag) return false;

    std::uint8_t teams[2] = {};
    const std::pair<const ResolvedObject*, const PropertyMap*> pawns[2] = {
        {&first_class, &first}, {&second_class, &second}};
    std::optional<ActorIndex> infos[2];
    // Both replication infos are located before any class is loaded, so a missing one yields false
    // before the second loop can refuse.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto info = QUORVEL_TRY(
            actor_object(*pawns[i].first, *pawns[i].second, "PlayerReplicationInfo"));
        if (!info) return false;
        const auto handle = actor_handles.find(*info);
        if (handle == actor_handles.end()) return false;
        infos[i] = handle->second;
    }
    // Unlike the chain above, a replication info with no class or a busy map is refused rather
    // than answered false.
    for (std::size_t i = 0; i < 2; ++i) {
        std::string error;
        const auto info_class = loaded_class(*this, *infos[i], error);
        if (!error.empty()) return refuse(std::move(error));
        if (!info_class) return refuse(fmt::format("CanHearNoise PRI {} has no class", *infos[i]));
        const auto properties = actor_properties.find(*infos[i]);
        if (properties == actor_properties.end())
            return refuse(fmt::format("CanHearNoise PRI {} instance is active", *infos[i]));
        teams[i] = QUORVEL_TRY(actor_byte(*info_class, properties->second, "Team"));
    }
    return teams[0] == teams[1];
}

}  // namespace quorvel::world

/*
 * Runs game start-up and AttachTag wiring. initialize_game spawns Engine's GameInfo through the
 * Spawn native on the LevelInfo's behalf, stores it in the level's Game property and sends it
 * InitGame. initialize_actor_base bases every actor whose Tag matches one actor's AttachTag on
 * that actor. initialize_actor_bases does this for all registered actors in ascending index order
 * and then ends level start-up. A map being edited is extracted from actor_properties and put back
 * before its result is checked.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include "base/ascii.h"

namespace quorvel::world {

namespace {

using runtime::Value;

constexpr std::uint16_t spawn_native = 278;

// The registered actors, ascending: the start-up order never depends on the registry's hash.
std::vector<ActorIndex> registered_in_order(const ActorMap<ObjectId>& classes) {
    std::vector<ActorIndex> out;
    out.reserve(classes.size());
    for (const auto& [actor, class_id] : classes) out.push_back(actor);
    std::sort(out.begin(), out.end());
    return out;
}

// Engine's top-level GameInfo class; a GameInfo nested in another object does not count.
std::optional<ResolvedObject> game_info_class(const std::shared_ptr<const package::Package>& engine) {
    const auto& summary = engine->summary;
    for (std::size_t i = 0; i < summary.exports.size(); ++i) {
        const auto& entry = summary.exports[i];
        if (entry.package.is_none() && base::ascii_iequals(summary.export_name(entry), "GameInfo"))
            return ResolvedObject{engine, i};
    }
    return std::nullopt;
}

}  // namespace

// The sequence runs inside a lambda, so a failed QUORVEL_TRY becomes out.result while the actions
// queued so far are kept.
Batch<> ScriptRuntime::initialize_game() {
    Batch<> out{{}, {}};
    const auto run = [&]() -> std::expected<void, DispatchError> {
        QUORVEL_TRY(set_level_startup(true));
        // Requires level_info to be set.
        const ActorIndex level = *level_info;
        const auto level_class_id = actor_classes.find(level);
        if (level_class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{level});
        const ResolvedObject level_class = QUORVEL_TRY(resolve_object(level_class_id->second));
        const auto engine = QUORVEL_TRY(lift(store.load("Engine")));
        const auto game_class = game_info_class(engine);
        if (!game_class)
            return fail(dispatch::UnresolvedObject{"Engine.GameInfo class is missing"});
        const std::int32_t class_handle = QUORVEL_TRY(object_handle(object_id(*game_class)));

        // A one-argument Spawn by the LevelInfo, its map lent to the spawn.
        auto level_map = actor_properties.extract(level);
        // No map under the level is reported as an active-actor context for it.
        if (level_map.empty()) return fail(dispatch::ActiveActorContext{level});
        const NativeContext spawn{level,           level_class,     engine, spawn_native,
                                  level_map.mapped(), out.actions, 0};
        const Value class_value = Value::object(class_handle);
        auto spawned = native(spawn, {&class_value, 1});
        // The map goes back before the spawn result is checked, so a failed spawn does not lose
        // it.
        actor_properties.insert(std::move(level_map));
        if (!spawned) return fail(dispatch::UnresolvedObject{std::move(spawned.error())});
        const auto* game = spawned->get_if<runtime::ValueKind::Object>();
        if (!game || game->handle == 0)
            return fail(dispatch::UnresolvedObject{"GameInfo spawn returned no actor"});
        const ActorIndex game_actor = QUORVEL_TRY(actor_for_handle(game->handle));
        const auto game_id = actor_ids.find(game_actor);
        if (game_id == actor_ids.end()) return fail(dispatch::UnregisteredActor{game_actor});

        // Taken again, after the spawn's events have finished with the level's map, to write Game.
        auto entry = actor_properties.extract(level);
        if (entry.empty()) return fail(dispatch::ActiveActorContext{level});
        auto written = set_actor_stored(level_class, entry.mapped(), "Game",
                                        StoredValue{StoredValue::Object{game_id->second}});
        actor_properties.insert(std::move(entry));
        if (!written) return fail(dispatch::UnresolvedObject{std::move(written.error())});

        // InitGame is given two empty strings as its arguments.
        auto init = dispatch_event_with_arguments(game_actor, object_id(*game_class), "InitGame",
                                                  {Value::string(""), Value::string("")});
        for (auto& action : init.actions) out.actions.push_back(std::move(action));
        return init.result;
    };
    out.result = run();
    return out;
}

// A destroyed actor, or an AttachTag that is absent or None, does nothing. Otherwise every live
// registered actor whose Tag matches AttachTag case-insensitively gets this actor's identity as
// its base.
std::expected<void, DispatchError> ScriptRuntime::initialize_actor_base(ActorIndex actor,
                                                                        ActorActions& actions) {
    if (destroyed_actors.contains(actor)) return {};
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    const auto at_rest = actor_properties.find(actor);
    if (at_rest == actor_properties.end()) return fail(dispatch::ActiveActorContext{actor});
    // A copy is read so the loop can extract this same actor's map when it is its own candidate.
    const PropertyMap copy = at_rest->second;
    auto attach_tag = optional_actor_name(class_object, copy, "AttachTag");
    if (!attach_tag) return fail(dispatch::UnresolvedObject{std::move(attach_tag.error())});
    if (!*attach_tag || base::ascii_iequals(**attach_tag, "None")) return {};
    const auto id = actor_ids.find(actor);
    if (id == actor_ids.end()) return fail(dispatch::UnregisteredActor{actor});
    const ObjectId base = id->second;

    for (const ActorIndex candidate : registered_in_order(actor_classes)) {
        if (destroyed_actors.contains(candidate)) continue;
        const auto candidate_class_id = actor_classes.find(candidate);
        if (candidate_class_id == actor_classes.end())
            return fail(dispatch::UnregisteredActor{candidate});
        const ResolvedObject candidate_class =
            QUORVEL_TRY(resolve_object(candidate_class_id->second));
        auto entry = actor_properties.extract(candidate);
        if (entry.empty()) return fail(dispatch::ActiveActorContext{candidate});
        auto attached = [&]() -> std::expected<void, DispatchError> {
            auto tag = optional_actor_name(candidate_class, entry.mapped(), "Tag");
            if (!tag) return fail(dispatch::UnresolvedObject{std::move(tag.error())});
            if (!*tag || !base::ascii_iequals(**tag, **attach_tag)) return {};
            auto done = set_actor_base(candidate, candidate_class, entry.mapped(), base, actions);
            if (!done) return fail(dispatch::UnresolvedObject{std::move(done.error())});
            return {};
        }();
        // Reinserted before the error check, so a failing candidate does not lose its map.
        actor_properties.insert(std::move(entry));
        if (!attached) return attached;
    }
    return {};
}

// Stops at the first failing actor and discards the actions gathered so far; level start-up is
// cleared only when every actor succeeded.
Batch<> ScriptRuntime::initialize_actor_bases() {
    ActorActions actions;
    const auto run = [&]() -> std::expected<void, DispatchError> {
        for (const ActorIndex actor : registered_in_order(actor_classes))
            QUORVEL_TRY(initialize_actor_base(actor, actions));
        if (level_info) QUORVEL_TRY(set_level_startup(false));
        return {};
    };
    auto done = run();
    if (!done) return Batch<>{{}, std::unexpected(std::move(done.error()))};
    return Batch<>{std::move(actions), {}};
}

}  // namespace quorvel::world

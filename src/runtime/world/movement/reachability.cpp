/*
 * Answers whether an actor could reach a target actor without changing the world. actor_reachable
 * runs a chain of refusals: a destroyed target, the distance cap for non-pawns, player-only nodes
 * and navigation links, water and pain zones, a blocked eye line, and no room at the goal. It then
 * simulates up to five passes of swimming, flying or walking, using a copy of the actor's
 * collision shape and property map. navigation_point_reaches searches every navigation point's
 * Paths and PrunedPaths for a link to the goal that is wide and tall enough.
 * actor_reachable_check_location looks for a spot around the goal where the actor's cylinder fits.
 * Other actors' maps are read where they sit in actor_properties, so a map currently taken out for
 * a running call is an error.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "physics/kinematics.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using detail::add;
using detail::dot;
using detail::scale;
using detail::sub;
using detail::to_glm;
using detail::to_vector;
using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

using detail::physics_swimming;
using detail::physics_flying;

// Goals further than this (squared) are out of reach for anything but a pawn.
constexpr float max_goal_distance_squared = 1'000'000.0f;
// Within this squared distance a probe has arrived; a pass that moves less has stalled.
constexpr float arrival_squared = 1.0f;
// A slide shorter than this (squared) goes nowhere.
constexpr float no_slide = 1e-8f;
// The simulated walk, swim or flight gives up after this many passes.
constexpr int max_passes = 5;

// What a reachability target is to the test, by its class chain, in the order tested.
enum class TargetKind { navigation, marked_inventory, pawn, other };

// A damage type, with the "None" name counting as no damage type at all.
std::optional<std::string> damage_type(std::optional<std::string> name) {
    // "None" in any ASCII case is also treated as no damage type.
    if (name && base::ascii_iequals(*name, "None")) return std::nullopt;
    return name;
}

bool same_damage_type(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two absent types match. One absent type never matches a present one.
    if (!a || !b) return !a && !b;
    return base::ascii_iequals(*a, *b);
}

// Brings dispatch errors into this file's string error channel.
std::unexpected<std::string> dispatch_text(const DispatchError& error) {
    return std::unexpected(error.to_string());
}

}  // namespace

std::expected<bool, std::string> ScriptRuntime::actor_reachable_check_location(
    const physics::BspCollision* level, Vector point, bool check, float radius, float height) {
    // With no placement check the goal needs no room and no level model.
    if (!check) return true;
    if (!level)
        return std::unexpected(
            std::string{"actorReachable requires a configured BSP collision model"});
    // Example: radius 20 and height 40 give a step of 40. A NaN height falls back to the radius.
    const float step = std::isnan(height) ? radius : std::max(radius, height);
    const std::array<float, 3> offsets{0.0f, step, -step};
    // 27 spots are tried, with the goal itself first and the nine spots at goal height before any
    // spot above or below. The first spot where the cylinder overlaps nothing answers true.
    for (const float c : offsets)
        for (const float b : offsets)
            for (const float a : offsets)
                if (!level->overlaps_cylinder(to_glm(add(point, {a, b, c})), radius, height))
                    return true;
    // The cylinder overlaps the level at every one of the 27 spots.
    return false;
}

std::expected<bool, std::string> ScriptRuntime::navigation_point_reaches(const ObjectId& goal,
                                                                         float radius,
                                                                         float height) {
    // Links are kept in level order, so the first link at a position is found by bisection;
    // a list built otherwise is searched from the front.
    const bool ordered = std::is_sorted(
        reach_specs.begin(), reach_specs.end(),
        [](const NavigationReachSpec& a, const NavigationReachSpec& b) { return a.index < b.index; });
    // Gives the link whose index equals position, or null when no link has that index.
    const auto link_at = [&](std::size_t position) -> const NavigationReachSpec* {
        if (ordered) {
            const auto found = std::lower_bound(
                reach_specs.begin(), reach_specs.end(), position,
                [](const NavigationReachSpec& link, std::size_t p) { return link.index < p; });
            // lower_bound finds the first link with index at least position, so an equal index
            // must still be checked.
            return found != reach_specs.end() && found->index == position ? &*found : nullptr;
        }
        const auto found =
            std::find_if(reach_specs.begin(), reach_specs.end(),
                         [&](const NavigationReachSpec& link) { return link.index == position; });
        return found != reach_specs.end() ? &*found : nullptr;
    };
    // Every registered actor is examined. The first qualifying link found answers true.
    for (const auto& [actor, class_id] : actor_classes) {
        const auto class_object = resolve_object(class_id);
        if (!class_object) return dispatch_text(class_object.error());
        // A class without a Paths property is skipped before the costlier class-chain test.
        const auto paths = find_property(*class_object, "Paths");
        if (!paths) return dispatch_text(paths.error());
        if (!*paths) continue;
        const auto navigation = class_has_name(*class_object, "NavigationPoint");
        if (!navigation) return dispatch_text(navigation.error());
        if (!*navigation) continue;
        // Read in place: nothing below runs script code or writes the map.
        const auto map = actor_properties.find(actor);
        // A missing map means the navigation point's map is held by a running call, and it cannot
        // be read.
        if (map == actor_properties.end())
            return std::unexpected(fmt::format("navigation point {} instance is active", actor));
        for (const std::string_view name : {"Paths", "PrunedPaths"}) {
            const auto property = find_property(*class_object, name);
            if (!property) return dispatch_text(property.error());
            if (!*property) continue;
            // fallback keeps a class default alive for as long as value points at it.
            std::optional<StoredValue> fallback;
            const StoredValue* value = nullptr;
            // The instance's own value wins. Otherwise the class default is used, and a class with
            // no default skips this list.
            if (const auto own = map->second.find(**property); own != map->second.end()) {
                value = &own->second;
            } else {
                auto zero = default_field_value(**property);
                if (!zero) return dispatch_text(zero.error());
                fallback = std::move(*zero);
                if (fallback) value = &*fallback;
            }
            // A value that is not an array holds no links and is skipped.
            const auto* elements = value ? value->get_if<StoredArray>() : nullptr;
            if (!elements) continue;
            for (const StoredValue& element : *elements) {
                const auto* element_value = element.get_if<Value>();
                const auto* position =
                    element_value ? element_value->get_if<ValueKind::Int>() : nullptr;
                // A non-int element fails the whole test instead of being skipped.
                if (!position)
                    return std::unexpected(
                        fmt::format("navigation point {} {} is not an int", actor, name));
                // A negative entry ends the list. Example: [3, 7, -1, 9] examines links 3 and 7
                // only.
                if (*position < 0) break;
                const NavigationReachSpec* link = link_at(static_cast<std::size_t>(*position));
                // A position with no matching link is passed over.
                if (!link) continue;
                // The link must end at the goal and not be marked pruned, and it must be at least
                // as wide and tall as the actor. Example: a link of radius 40 and height 50 admits
                // an actor of radius 34 and height 39, but not one of radius 41.
                if (link->end == goal && link->pruned != 1 &&
                    static_cast<float>(link->collision_radius) >= radius &&
                    static_cast<float>(link->collision_height) >= height)
                    return true;
            }
        }
    }
    return false;
}

std::expected<bool, std::string> ScriptRuntime::actor_reachable(ActorIndex actor,
                                                                const ResolvedObject& class_object,
                                                                const PropertyMap& properties,
                                                                ActorIndex target) {
    // A destroyed target is simply unreachable, not an error.
    if (destroyed_actors.contains(target)) return false;
    // The target's object identity becomes the navigation goal when the target is itself a
    // navigation point.
    const auto identity = actor_ids.find(target);
    if (identity == actor_ids.end())
        return std::unexpected(fmt::format("runtime actor {} has no object identity", target));
    const auto target_class_id = actor_classes.find(target);
    if (target_class_id == actor_classes.end())
        return std::unexpected(fmt::format("actorReachable target actor {} has no class", target));
    const auto target_class = resolve_object(target_class_id->second);
    if (!target_class) return dispatch_text(target_class.error());
    // Another actor's map is read where it rests: the test runs no script and writes nothing.
    const PropertyMap* target_map = &properties;
    if (target != actor) {
        const auto found = actor_properties.find(target);
        if (found == actor_properties.end())
            return std::unexpected(
                fmt::format("actorReachable target actor {} instance is active", target));
        target_map = &found->second;
    }
    const Vector goal = QUORVEL_TRY(actor_vector(*target_class, *target_map, "Location"));
    const Vector start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));

    const auto has = [this](const ResolvedObject& c, std::string_view name) {
        return detail::class_test(*this, c, name);
    };
    // Tested in order: a navigation point first, then an inventory item only if its myMarker is
    // set, and pawn only when neither applies.
    TargetKind kind = TargetKind::other;
    std::optional<ObjectId> navigation_goal;
    if (QUORVEL_TRY(has(*target_class, "NavigationPoint"))) {
        kind = TargetKind::navigation;
        navigation_goal = identity->second;
    } else if (QUORVEL_TRY(has(*target_class, "Inventory"))) {
        navigation_goal = QUORVEL_TRY(actor_object(*target_class, *target_map, "myMarker"));
        if (navigation_goal) kind = TargetKind::marked_inventory;
    }
    // An inventory item without a marker can still be classed as a pawn here.
    if (kind == TargetKind::other && QUORVEL_TRY(has(*target_class, "Pawn")))
        kind = TargetKind::pawn;
    // Example: a goal 1200 units away gives 1,440,000, which is over the cap, so the answer is
    // false. Pawn targets have no cap.
    if (kind != TargetKind::pawn) {
        const Vector apart = sub(goal, start);
        if (dot(apart, apart) > max_goal_distance_squared) return false;
    }

    const bool player_class = QUORVEL_TRY(has(class_object, "PlayerPawn"));
    // bIsPlayer decides when the class declares it. Otherwise being a PlayerPawn does.
    const bool player =
        QUORVEL_TRY(optional_actor_bool(class_object, properties, "bIsPlayer")).value_or(player_class);
    // actor_float refuses negative or non-finite sizes, so the link comparisons below get real
    // numbers.
    const float radius = QUORVEL_TRY(actor_float(class_object, properties, "CollisionRadius"));
    const float height = QUORVEL_TRY(actor_float(class_object, properties, "CollisionHeight"));

    // The goal node is the target itself or the inventory item's marker. Either way the actor must
    // pass the player-only test and the link search.
    if (navigation_goal) {
        // A goal object that is not a registered actor skips the player-only test but still needs
        // a link.
        if (const auto point = actor_handles.find(*navigation_goal); point != actor_handles.end()) {
            const ActorIndex node = point->second;
            const PropertyMap* node_map = &properties;
            std::optional<ResolvedObject> node_class;
            // If the actor is its own goal node, its map is the one in hand.
            if (node == actor) {
                node_class = class_object;
            } else {
                const auto node_class_id = actor_classes.find(node);
                if (node_class_id == actor_classes.end())
                    return std::unexpected(fmt::format("navigation point {} has no class", node));
                const auto found = actor_properties.find(node);
                if (found == actor_properties.end())
                    return std::unexpected(
                        fmt::format("navigation point {} instance is active", node));
                node_map = &found->second;
                auto resolved = resolve_object(node_class_id->second);
                if (!resolved) return dispatch_text(resolved.error());
                node_class = std::move(*resolved);
            }
            // A node that does not declare bPlayerOnly is open to everyone.
            const bool player_only =
                QUORVEL_TRY(optional_actor_bool(*node_class, *node_map, "bPlayerOnly"))
                    .value_or(false);
            if (player_only && !player) return false;
        }
        if (!QUORVEL_TRY(navigation_point_reaches(*navigation_goal, radius, height)))
            return false;
    }

    // Zone tests run only with a level model, because zone_physics is asked only then.
    if (collision) {
        const auto goal_zone = QUORVEL_TRY(zone_physics(goal, actor, properties));
        // Water at the goal refuses any actor that cannot swim.
        if (goal_zone && goal_zone->water_zone &&
            !QUORVEL_TRY(actor_bool(class_object, properties, "bCanSwim")))
            return false;
        Vector probe_point = goal;
        // A pawn's pain zone is sampled at its feet. Example: goal z 100 with CollisionHeight 39
        // probes at z 61.
        if (kind == TargetKind::pawn)
            probe_point.z -= QUORVEL_TRY(actor_float(*target_class, *target_map, "CollisionHeight"));
        const auto reduced =
            damage_type(QUORVEL_TRY(optional_actor_name(class_object, properties,
                                                        "ReducedDamageType")));
        const auto probe_zone = QUORVEL_TRY(zone_physics(probe_point, actor, properties));
        // A pain zone refuses the actor unless its damage type equals the actor's
        // ReducedDamageType. Two absent types count as equal.
        if (probe_zone && probe_zone->pain_zone &&
            !same_damage_type(damage_type(probe_zone->damage_type), reduced))
            return false;
    }

    // BaseEyeHeight is read even without a level, so a bad value fails the test either way.
    const float eye_height = QUORVEL_TRY(actor_float(class_object, properties, "BaseEyeHeight"));
    // The eye line runs from the actor's eye to the goal's centre. Any level hit makes the goal
    // unreachable.
    if (collision &&
        collision->sweep_aabb(to_glm({start.x, start.y, start.z + eye_height}), to_glm(goal),
                              glm::vec3{0.0f}))
        return false;

    const bool collide_world = QUORVEL_TRY(actor_bool(class_object, properties, "bCollideWorld"));
    const bool check =
        collide_world || QUORVEL_TRY(actor_bool(class_object, properties, "bCollideWhenPlacing"));
    // The goal's own spot is checked with the actor's own radius and height, and only when the
    // actor collides with the world or when placing.
    if (!QUORVEL_TRY(
            actor_reachable_check_location(collision.get(), goal, check, radius, height)))
        return false;

    // The simulated passes: a copy of the pawn's shape swept through the same queries that
    // move actors, on a copy of its map, so that nothing in the world changes.
    physics::CollisionActor probe = QUORVEL_TRY(collision_actor(actor, class_object, properties));
    // The copy receives anything the sweeps write, leaving the actor's real map as it was.
    PropertyMap probe_map = properties;
    const std::uint8_t mode = QUORVEL_TRY(actor_byte(class_object, properties, "Physics"));
    // Each sweep advances the probe by the fraction of by it could travel. Example: by (100,0,0)
    // stopped at time 0.5 moves it 50.
    const auto sweep = [&](Vector by) -> std::expected<MovementHit, std::string> {
        MovementSweep swept = QUORVEL_TRY(
            movement_hit(probe, by, collide_world, actor, probe_map, MoveOptions{}));
        // The sweep's record list is handed to spare_sweep_lists instead of being dropped.
        spare_sweep_lists.push_back(std::move(swept.records));
        probe.location += to_glm(by) * swept.hit.time;
        return swept.hit;
    };
    const auto location = [&] { return to_vector(probe.location); };
    // The slide along what a sweep met, toward the goal; none when it goes nowhere.
    const auto slide = [&](const MovementHit& hit) -> std::expected<std::optional<Vector>,
                                                                    std::string> {
        // The remaining path toward the goal, reshaped along the surface that was hit.
        const auto rest = physics::smooth_remaining_delta(to_glm(sub(goal, location())),
                                                          to_glm(hit.normal), hit.time);
        if (!rest) return std::nullopt;
        const Vector by = to_vector(*rest);
        // A slide whose squared length is at most 1e-8 counts as no slide.
        if (dot(by, by) <= no_slide) return std::nullopt;
        const MovementHit along = QUORVEL_TRY(sweep(by));
        // The distance actually slid, which may be cut short by a second hit.
        return scale(by, along.time);
    };
    const auto gravity = [&]() -> std::expected<float, std::string> {
        // Without a level, gravity points down (-1).
        if (!collision) return -1.0f;
        return gravity_sign(QUORVEL_TRY(zone_physics(location(), actor, properties)));
    };

    // Swimmers and fliers head straight at the goal each pass. Arriving within 1 unit answers
    // true. A pass that moves 1 unit or less, after any slide, counts as stalled and answers
    // false.
    if (mode == physics_swimming || mode == physics_flying) {
        for (int pass = 0; pass < max_passes; ++pass) {
            const Vector d = sub(goal, location());
            if (dot(d, d) <= arrival_squared) return true;
            const MovementHit hit = QUORVEL_TRY(sweep(d));
            Vector moved = scale(d, hit.time);
            if (hit.time < 1.0f) {
                const auto slid = QUORVEL_TRY(slide(hit));
                if (!slid) return false;
                moved = *slid;
            }
            if (dot(moved, moved) <= arrival_squared) return false;
        }
        return false;
    }
    // Any physics mode other than walking, swimming or flying cannot reach anything.
    if (mode != detail::physics_walking) return false;
    for (int pass = 0; pass < max_passes; ++pass) {
        const Vector here = location();
        const float dx = goal.x - here.x;
        const float dy = goal.y - here.y;
        // Arrival is judged in the horizontal plane first. The probe then drops (or rises, under
        // upward gravity) toward the goal's z, and succeeds if it ends within CollisionHeight of
        // it. Example: z 200 to goal z 150 under gravity -1 sweeps down 50, which ends at z 150 if
        // nothing blocks.
        if (dx * dx + dy * dy <= arrival_squared) {
            const float dz = goal.z - here.z;
            const float g = QUORVEL_TRY(gravity());
            if ((dz < -0.1f && g < 0.0f) || (dz > 0.1f && g > 0.0f))
                (void)QUORVEL_TRY(sweep({0.0f, 0.0f, dz}));
            return std::fabs(goal.z - location().z) <= height;
        }
        const float step_height =
            QUORVEL_TRY(actor_float(class_object, properties, "MaxStepHeight"));
        // Example: MaxStepHeight 16 under gravity -1 gives step +16. The probe steps up 16, moves
        // horizontally, then comes back down 16.
        const float step = step_height * -QUORVEL_TRY(gravity());
        (void)QUORVEL_TRY(sweep({0.0f, 0.0f, step}));
        const MovementHit hit = QUORVEL_TRY(sweep({dx, dy, 0.0f}));
        Vector moved{dx * hit.time, dy * hit.time, 0.0f};
        if (hit.time < 1.0f) {
            const auto slid = QUORVEL_TRY(slide(hit));
            if (!slid) return false;
            moved = *slid;
        }
        (void)QUORVEL_TRY(sweep({0.0f, 0.0f, -step}));
        // The stall test uses only the horizontal move or slide, not the step up and down.
        if (dot(moved, moved) <= arrival_squared) return false;
    }
    // Five passes without arriving count as unreachable.
    return false;
}

}  // namespace quorvel::world

/*
 * Answers the host's questions about the player: the view to render, the player's state name,
 * whether a cutscene camera is moving, and skipping the current cutscene. Each query starts from
 * the player pawn that detail::player_class returns and reads the pawn's resting property map.
 * Several queries follow object properties from the pawn to other registered actors through
 * referenced_actor, which maps an object reference back to an actor index via actor_handles.
 * player_view runs the pawn's PlayerCalcView script function when it has one, then checks its
 * outputs and the FovAngle and FlashFog properties.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/float_text.h"
#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// The registered actor an object property names (destroyed ones too), with its class loaded.
std::expected<std::optional<std::pair<ActorIndex, ResolvedObject>>, DispatchError>
referenced_actor(ScriptRuntime& world, const ResolvedObject& class_object,
                 const PropertyMap& properties, std::string_view name) {
    // Read failures propagate; a property holding no object, or an object never registered as an
    // actor, gives nullopt rather than an error.
    const auto reference = QUORVEL_TRY(
        detail::object_property(world, class_object, properties, name));
    if (!reference) return std::nullopt;
    const auto handle = world.actor_handles.find(*reference);
    if (handle == world.actor_handles.end()) return std::nullopt;
    return std::pair{handle->second, QUORVEL_TRY(detail::registered_class(world, handle->second))};
}

// Renders values for error messages as a bracketed, comma-separated list: two values give "[a, b]"
// and none give "[]".
std::string listing(const std::vector<Value>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + runtime::debug_text(values[i]);
    return out + "]";
}

}  // namespace

bool cutscene_camera_is_moving(std::optional<std::string_view> state,
                               const std::optional<StoredValue>& tracking_point) {
    // A camera in the state named cutstate, in any letter case, counts as moving whatever its
    // tracking point holds.
    if (state && base::ascii_iequals(*state, "cutstate")) return true;
    // Otherwise a component above 0.5 in magnitude means movement: (0.3, -0.6, 0) is moving
    // because |-0.6| > 0.5, while a missing or non-vector point is not.
    const auto* point = detail::value_of<ValueKind::Vector>(tracking_point);
    return point && (std::fabs(point->x) > 0.5f || std::fabs(point->y) > 0.5f ||
                     std::fabs(point->z) > 0.5f);
}

std::expected<std::optional<float>, DispatchError> ScriptRuntime::actor_float_property(
    ActorIndex actor, std::string_view name) {
    const auto class_object = QUORVEL_TRY(detail::registered_class(*this, actor));
    const PropertyMap& properties = *QUORVEL_TRY(detail::resting_map(*this, actor));
    const auto stored = QUORVEL_TRY(instance_property(class_object, properties, name));
    // A stored value of any other kind yields nullopt, not an error, so callers can fall back to a
    // default.
    const auto* number = detail::value_of<ValueKind::Float>(stored);
    if (!number) return std::nullopt;
    return *number;
}

std::expected<std::optional<std::array<float, 4>>, DispatchError>
ScriptRuntime::actor_plane_property(ActorIndex actor) {
    const auto class_object = QUORVEL_TRY(detail::registered_class(*this, actor));
    const PropertyMap& properties = *QUORVEL_TRY(detail::resting_map(*this, actor));
    const auto stored = QUORVEL_TRY(instance_property(class_object, properties, "FlashFog"));
    // The plane is usable only if FlashFog is a struct whose X, Y, Z and W members are all finite
    // floats; a missing, mistyped, infinite or NaN member gives nullopt.
    const auto* fields = detail::value_of<ValueKind::Struct>(stored);
    if (!fields) return std::nullopt;
    std::array<float, 4> out{};
    const char* names[] = {"X", "Y", "Z", "W"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto member = fields->find(names[i]);
        if (member == fields->end()) return std::nullopt;
        const auto* number = member->second.get_if<ValueKind::Float>();
        if (!number || !std::isfinite(*number)) return std::nullopt;
        out[i] = *number;
    }
    return out;
}

std::expected<PlayerView, DispatchError> ScriptRuntime::player_view(runtime::Vector location,
                                                                    runtime::Rotator rotation) {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    const auto id = actor_ids.find(pawn);
    if (id == actor_ids.end()) return fail(dispatch::UnregisteredActor{pawn});
    const std::int32_t handle = QUORVEL_TRY(object_handle(id->second));
    std::vector<Value> arguments = {Value::object(handle),
                                    Value::vector(location.x, location.y, location.z),
                                    Value::rotator(rotation.pitch, rotation.yaw, rotation.roll)};
    // Outputs start as a copy of the inputs, so a pawn without PlayerCalcView views from itself at
    // the given location and rotation; the function, when present, overwrites these out
    // parameters.
    std::vector<Value> outputs = arguments;

    PlayerView view;
    if (const auto function = QUORVEL_TRY(find_actor_function(pawn, pawn_class,
                                                              "PlayerCalcView"))) {
        auto ran = execute_actor_function_inner(pawn, pawn_class, *function, arguments, &outputs);
        // A script failure aborts the query, so its actions are kept only on success.
        QUORVEL_TRY(std::move(ran.result));
        view.actions = std::move(ran.actions);
    }

    // Exactly three outputs of kinds object, vector and rotator, in that order, are required;
    // anything else is reported with the full output list.
    const auto* object = outputs.size() == 3 ? outputs[0].get_if<ValueKind::Object>() : nullptr;
    const auto* eye = outputs.size() == 3 ? outputs[1].get_if<ValueKind::Vector>() : nullptr;
    const auto* turn = outputs.size() == 3 ? outputs[2].get_if<ValueKind::Rotator>() : nullptr;
    if (!object || !eye || !turn)
        return fail(dispatch::InvalidPlayerView{
            fmt::format("PlayerCalcView returned {}", listing(outputs))});
    // A handle of 0 selects the pawn itself; any other handle must map back to an actor.
    view.view_actor = object->handle == 0 ? pawn : QUORVEL_TRY(actor_for_handle(object->handle));
    view.location = *eye;
    view.rotation = *turn;

    // A missing or non-float FovAngle defaults to 90. The value must lie in [1, 179), so 1 passes
    // and 179 fails, and the negated comparisons make NaN fail too.
    const float fov = QUORVEL_TRY(actor_float_property(pawn, "FovAngle")).value_or(90.0f);
    if (!std::isfinite(fov) || !(fov >= 1) || !(fov < 179))
        return fail(dispatch::InvalidPlayerView{
            fmt::format("FovAngle is {}", std::isnan(fov) ? "NaN" : base::float_text(fov))});
    view.fov_angle = fov;
    // An unusable FlashFog is not an error; the view keeps its default flash fog.
    if (const auto fog = QUORVEL_TRY(actor_plane_property(pawn))) view.flash_fog = *fog;
    return view;
}

std::optional<std::string_view> ScriptRuntime::player_state_name() const {
    if (!player_pawn) return std::nullopt;
    const auto state = actor_states.find(*player_pawn);
    // No pawn, no entry, or an entry without a state name gives nullopt; the returned view points
    // into actor_states and is valid only while that entry is unchanged.
    if (state == actor_states.end() || !state->second) return std::nullopt;
    return *state->second;
}

std::expected<std::optional<ActorActions>, DispatchError> ScriptRuntime::skip_active_cutscene() {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    const PropertyMap& pawn_map = *QUORVEL_TRY(detail::resting_map(*this, pawn));
    // The chain goes from the pawn to myHUD to curCutScene; a missing link at either step means
    // there is nothing to skip.
    const auto hud = QUORVEL_TRY(referenced_actor(*this, pawn_class, pawn_map, "myHUD"));
    if (!hud) return std::nullopt;
    const PropertyMap& hud_map = *QUORVEL_TRY(detail::resting_map(*this, hud->first));
    const auto cutscene = QUORVEL_TRY(
        referenced_actor(*this, hud->second, hud_map, "curCutScene"));
    if (!cutscene) return std::nullopt;
    // CutSkip is dispatched to the cutscene actor with no arguments, and the actions it queues are
    // handed back to the caller.
    auto skipped = dispatch_event_with_arguments(cutscene->first, actor_classes.at(cutscene->first),
                                                 "CutSkip", {});
    QUORVEL_TRY(std::move(skipped.result));
    return std::move(skipped.actions);
}

std::expected<bool, DispatchError> ScriptRuntime::cutscene_camera_transition_active() {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    const PropertyMap& pawn_map = *QUORVEL_TRY(detail::resting_map(*this, pawn));
    const auto target = QUORVEL_TRY(referenced_actor(*this, pawn_class, pawn_map, "ViewTarget"));
    if (!target) return false;
    // Only a view target whose class has the name BaseCam can be a cutscene camera; any other
    // target, or none, reports no transition.
    if (!QUORVEL_TRY(class_has_name(target->second, "BaseCam"))) return false;
    const PropertyMap& target_map = *QUORVEL_TRY(detail::resting_map(*this, target->first));
    const auto tracking = QUORVEL_TRY(instance_property(target->second, target_map,
                                                        "TrackingPoint"));
    std::optional<std::string_view> state;
    // The cutstate check uses the target's own state name, not the player's.
    if (const auto found = actor_states.find(target->first);
        found != actor_states.end() && found->second)
        state = *found->second;
    return cutscene_camera_is_moving(state, tracking);
}

}  // namespace quorvel::world

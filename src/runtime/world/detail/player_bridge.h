#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// How a panel reference is followed: popups (and the boss and the mini-game) pass over
// destroyed actors; the HUD and the boss's heads are read even when destroyed.
enum class PanelMode { Hud, Popup, Head };

// A registered actor found for a panel, with its class and its map at rest, read in place:
// the pointer is valid until script code runs, so readers finish before any event is raised.
struct PanelActor {
    ActorIndex actor = 0;
    ResolvedObject class_object;
    const PropertyMap* properties = nullptr;
};

// A registered actor's class, its package loaded. Errors: UnregisteredActor, package errors.
[[nodiscard]] std::expected<ResolvedObject, DispatchError> registered_class(ScriptRuntime& world,
                                                                             ActorIndex actor);
// The registered player pawn and its class. Errors: MissingPlayer, UnregisteredActor.
[[nodiscard]] std::expected<std::pair<ActorIndex, ResolvedObject>, DispatchError> player_class(
    ScriptRuntime& world);
// The actor's map at rest. Errors: ActiveActorContext.
[[nodiscard]] std::expected<PropertyMap*, DispatchError> resting_map(ScriptRuntime& world,
                                                                     ActorIndex actor);
// The registered, undestroyed actors of `set`, in handle order, so that what is built from
// them does not depend on the set's hash order.
[[nodiscard]] std::vector<ActorIndex> live_in_handle_order(const ScriptRuntime& world,
                                                          const ActorSet& set);
// An object reference property; reader failures become UnresolvedObject.
[[nodiscard]] std::expected<std::optional<ObjectId>, DispatchError> object_property(
    ScriptRuntime& world, const ResolvedObject& class_object, const PropertyMap& properties,
    std::string_view name);
// The registered actor a reference names, as the panels follow it; none for no reference,
// no actor, or (popup mode) a destroyed one.
[[nodiscard]] std::expected<std::optional<PanelActor>, DispatchError> find_panel_actor(
    ScriptRuntime& world, const std::optional<ObjectId>& reference, PanelMode mode);
// The HUD actor the pawn's myHUD names.
[[nodiscard]] std::expected<std::optional<PanelActor>, DispatchError> player_hud(
    ScriptRuntime& world, const ResolvedObject& pawn_class, const PropertyMap& pawn);

// A fraction for a bar: infinite and NaN give 0, the rest is clamped to 0..1.
[[nodiscard]] float bar_fraction(float value);

// The value payload of kind K of an optional stored value, or null.
template <runtime::ValueKind K>
[[nodiscard]] const auto* value_of(const std::optional<StoredValue>& stored) {
    using Payload = typename runtime::detail::PayloadOf<K>::type;
    if (!stored) return static_cast<const Payload*>(nullptr);
    const auto* value = stored->get_if<runtime::Value>();
    return value ? value->get_if<K>() : static_cast<const Payload*>(nullptr);
}

// The rendering of a value found, or of its absence, for developer messages.
[[nodiscard]] std::string found_text(const std::optional<StoredValue>& stored);

// Runs `work` on the actor's map taken out of the world, and puts the map back on every path.
// Errors: ActiveActorContext when the map is not at rest.
template <typename Work>
[[nodiscard]] auto with_map_out(ScriptRuntime& world, ActorIndex actor, Work&& work)
    -> std::expected<decltype(work(std::declval<PropertyMap&>())), DispatchError> {
    auto entry = world.actor_properties.extract(actor);
    if (entry.empty()) return fail(dispatch::ActiveActorContext{actor});
    if constexpr (std::is_void_v<decltype(work(entry.mapped()))>) {
        work(entry.mapped());
        world.actor_properties.insert(std::move(entry));
        return {};
    } else {
        auto result = work(entry.mapped());
        world.actor_properties.insert(std::move(entry));
        return result;
    }
}

// A reader or writer text as the world's error.
[[nodiscard]] inline DispatchError unresolved(std::string text) {
    return dispatch::UnresolvedObject{std::move(text)};
}

}  // namespace quorvel::world::detail

/*
 * Derives the HUD panel states for the player from script properties: a countdown fraction, a
 * warning popup, a localized letter, and a boss health bar. Each reading follows an object
 * reference, either the pawn's myHUD or BossTarget or the HUD's curPopup, to an actor by handle
 * and reads that actor's resting map. A missing reference, or a missing or mistyped property,
 * gives nullopt, meaning nothing is shown. Lookup errors such as an unregistered class are
 * returned as errors. Fractions pass through bar_fraction, which clamps them to the range 0 to 1.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {

using detail::PanelActor;
using detail::PanelMode;
using runtime::Value;
using runtime::ValueKind;

// The HUD's current popup when it is of the class `class_name`.
std::expected<std::optional<PanelActor>, DispatchError> hud_popup(
    ScriptRuntime& world, const ResolvedObject& pawn_class, const PropertyMap& pawn,
    std::string_view class_name) {
    // A destroyed popup counts as no popup. The class is checked before the map is read.
    const auto hud = QUORVEL_TRY(detail::player_hud(world, pawn_class, pawn));
    if (!hud) return std::nullopt;
    const auto popup = QUORVEL_TRY(
        detail::object_property(world, hud->class_object, *hud->properties, "curPopup"));
    if (!popup) return std::nullopt;
    const auto handle = world.actor_handles.find(*popup);
    if (handle == world.actor_handles.end() || world.destroyed_actors.contains(handle->second))
        return std::nullopt;
    const ActorIndex actor = handle->second;
    // The properties are filled only after the class check, so a popup of another class is never
    // required to have a resting map.
    PanelActor found{actor, QUORVEL_TRY(detail::registered_class(world, actor)), {}};
    if (!QUORVEL_TRY(world.class_has_name(found.class_object, class_name))) return std::nullopt;
    found.properties = QUORVEL_TRY(detail::resting_map(world, actor));
    return found;
}

// A property as a value of kind K, or null.
template <ValueKind K>
std::expected<std::optional<typename runtime::detail::PayloadOf<K>::type>, DispatchError>
lenient(ScriptRuntime& world, const PanelActor& actor, std::string_view name) {
    // A missing property, or one of another kind, gives nullopt. Only errors from
    // instance_property are returned as errors.
    const auto stored = QUORVEL_TRY(
        world.instance_property(actor.class_object, *actor.properties, name));
    const auto* payload = detail::value_of<K>(stored);
    if (!payload) return std::nullopt;
    return *payload;
}

// (total - count) / total for the bosses counted in hits; absent without both or a total.
std::optional<BossHealthUiState> hits_to_win(std::optional<float> count,
                                             std::optional<float> total) {
    // The test !(*total > 0) rejects NaN as well as zero and negative totals. For example, a count
    // of 1 out of a total of 4 gives 0.75.
    if (!count || !total || !(*total > 0)) return std::nullopt;
    return BossHealthUiState{
        BossHealthUiState::HitsToWin{detail::bar_fraction((*total - *count) / *total)}};
}

}  // namespace

std::expected<std::optional<float>, DispatchError> ScriptRuntime::player_countdown(
    const ResolvedObject& pawn_class, const PropertyMap& pawn) {
    const auto hud = QUORVEL_TRY(detail::player_hud(*this, pawn_class, pawn));
    if (!hud) return std::nullopt;
    // The countdown is shown only when bCountingDown holds a true bool.
    const auto counting = QUORVEL_TRY(lenient<ValueKind::Bool>(*this, *hud, "bCountingDown"));
    if (!counting || !*counting) return std::nullopt;
    const auto time = QUORVEL_TRY(numeric_property(hud->class_object, *hud->properties,
                                                   "fCountdownTime"));
    const auto start = QUORVEL_TRY(numeric_property(hud->class_object, *hud->properties,
                                                    "fStartCountdown"));
    // The start value must be positive, which also rules out NaN. For example, 15 of 60 gives
    // 0.25.
    if (!time || !start || !(*start > 0)) return std::nullopt;
    return detail::bar_fraction(*time / *start);
}

std::expected<std::optional<WarningUiState>, DispatchError> ScriptRuntime::player_warning(
    const ResolvedObject& pawn_class, const PropertyMap& pawn) {
    const auto popup = QUORVEL_TRY(hud_popup(*this, pawn_class, pawn, "baseWarning"));
    if (!popup) return std::nullopt;
    const auto text = QUORVEL_TRY(lenient<ValueKind::String>(*this, *popup, "DisplayText"));
    if (!text) return std::nullopt;
    const auto shown = QUORVEL_TRY(lenient<ValueKind::Bool>(*this, *popup, "bShow"));
    // Text is required, while a missing bShow is treated as false.
    return WarningUiState{*text, shown.value_or(false)};
}

std::expected<std::optional<std::string>, DispatchError> ScriptRuntime::player_letter(
    const ResolvedObject& pawn_class, const PropertyMap& pawn) {
    const auto popup = QUORVEL_TRY(hud_popup(*this, pawn_class, pawn, "qovLetter"));
    if (!popup) return std::nullopt;
    const auto key = QUORVEL_TRY(lenient<ValueKind::String>(*this, *popup, "textName"));
    if (!key) return std::nullopt;
    // The popup's textName is the key for the localized lookup.
    return store.localize("Pickup", "all", *key);
}

std::expected<std::optional<BossHealthUiState>, DispatchError> ScriptRuntime::player_boss_health(
    const ResolvedObject& pawn_class, const PropertyMap& pawn) {
    const auto target = QUORVEL_TRY(
        detail::object_property(*this, pawn_class, pawn, "BossTarget"));
    // Popup mode makes a destroyed boss give no bar.
    const auto boss = QUORVEL_TRY(detail::find_panel_actor(*this, target, PanelMode::Popup));
    if (!boss) return std::nullopt;
    const auto number = [&](std::string_view name) {
        return numeric_property(boss->class_object, *boss->properties, name);
    };
    using Health = BossHealthUiState;

    // The first class name that matches decides: a boss may derive from several of these.
    if (QUORVEL_TRY(class_has_name(boss->class_object, "Gorrak"))) {
        // If any head can't be read, the whole boss gives no bar.
        const auto heads = QUORVEL_TRY(gorrak_health(boss->class_object, *boss->properties));
        if (!heads) return std::nullopt;
        return Health{Health::GorrakHeads{*heads}};
    }
    if (QUORVEL_TRY(class_has_name(boss->class_object, "BaseBossTobben"))) {
        const auto health = QUORVEL_TRY(number("Health"));
        if (!health) return std::nullopt;
        // Health is scaled against 80. For example, 40 gives 0.5, and anything above 80 clamps to
        // 1.
        return Health{Health::HealthPoints{detail::bar_fraction(*health / 80.0f)}};
    }
    if (QUORVEL_TRY(class_has_name(boss->class_object, "Skellit"))) {
        const auto hits = QUORVEL_TRY(number("hitCount"));
        if (!hits) return std::nullopt;
        // Each hit counts as a quarter. For example, 2 hits give 0.5, and 4 or more give 1.
        return Health{Health::HitCount{detail::bar_fraction(*hits * 0.25f)}};
    }
    if (QUORVEL_TRY(class_has_name(boss->class_object, "BroomVarrow"))) {
        const auto count = QUORVEL_TRY(number("Bumps"));
        const auto total = QUORVEL_TRY(number("BumpsToWin"));
        // If either counter is missing the result is nullopt, as hits_to_win requires both.
        return hits_to_win(count, total);
    }
    if (QUORVEL_TRY(class_has_name(boss->class_object, "BossRailMove"))) {
        const auto count = QUORVEL_TRY(number("iNumHits"));
        const auto total = QUORVEL_TRY(number("iNumHitsToBeat"));
        return hits_to_win(count, total);
    }
    return std::nullopt;
}

// Fills the three gauges from the Heads array in reverse order: slot 0 shows index 2 and slot 2
// shows index 0. Heads are looked up in Head mode, which does not skip destroyed actors. Any head
// that is missing, null or lacks a timer makes the whole result nullopt.
std::expected<std::optional<std::array<GorrakHeadUiState, 3>>, DispatchError>
ScriptRuntime::gorrak_health(const ResolvedObject& boss_class, const PropertyMap& boss) {
    const auto heads = QUORVEL_TRY(instance_property(boss_class, boss, "Heads"));
    const auto* elements = heads ? heads->get_if<StoredArray>() : nullptr;
    if (!elements) return std::nullopt;

    std::array<GorrakHeadUiState, 3> out;
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const std::size_t index = 2 - slot;  // the first gauge shows head 2
        // An array with fewer than three elements gives no gauges.
        if (index >= elements->size()) return std::nullopt;
        const auto* reference = (*elements)[index].get_if<StoredValue::Object>();
        if (!reference || !reference->id) return std::nullopt;
        const auto head = QUORVEL_TRY(
            detail::find_panel_actor(*this, reference->id, PanelMode::Head));
        if (!head) return std::nullopt;
        const auto sleeping = QUORVEL_TRY(lenient<ValueKind::Bool>(*this, *head, "bSleeping"));
        const bool asleep = sleeping.value_or(false);
        const auto timer = QUORVEL_TRY(numeric_property(head->class_object, *head->properties,
                                                        "_Timer"));
        // A sleeping head is measured against SleepTime and an awake one against ListenTime. A
        // zero limit gives a non-finite quotient, which bar_fraction turns into 0.
        const auto limit = QUORVEL_TRY(numeric_property(
            head->class_object, *head->properties, asleep ? "SleepTime" : "ListenTime"));
        if (!timer || !limit) return std::nullopt;
        out[slot] = {detail::bar_fraction(*timer / *limit), asleep};
    }
    return out;
}

}  // namespace quorvel::world

/*
 * Assembles the per-frame PlayerUiState and provides the detail helpers that the player code
 * shares. These helpers resolve an actor's class, find its resting property map, follow an object
 * property to an actor handle, and clamp bar fractions. player_ui_state reads the potion, bean,
 * star, seed and house-point counters, which must be present and correctly typed. It also reads up
 * to card_slots wizard card ids, then fills the optional panel states, which are nullopt when
 * their data is absent.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace detail {

// An actor with no class entry fails as UnregisteredActor. Otherwise the class id is resolved.
std::expected<ResolvedObject, DispatchError> registered_class(ScriptRuntime& world,
                                                              ActorIndex actor) {
    const auto class_id = world.actor_classes.find(actor);
    if (class_id == world.actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    return world.resolve_object(class_id->second);
}

std::expected<std::pair<ActorIndex, ResolvedObject>, DispatchError> player_class(
    ScriptRuntime& world) {
    if (!world.player_pawn) return fail(dispatch::MissingPlayer{});
    const ActorIndex pawn = *world.player_pawn;
    return std::pair{pawn, QUORVEL_TRY(registered_class(world, pawn))};
}

// Keeps the actors that are registered and not destroyed, sorted by handle, whatever order the set
// holds them in.
std::vector<ActorIndex> live_in_handle_order(const ScriptRuntime& world, const ActorSet& set) {
    std::vector<ActorIndex> actors;
    for (const ActorIndex actor : set)
        if (world.actor_classes.contains(actor) && !world.destroyed_actors.contains(actor))
            actors.push_back(actor);
    std::sort(actors.begin(), actors.end());
    return actors;
}

// The map is absent whenever it has been extracted from actor_properties, and that case is
// reported as ActiveActorContext.
std::expected<PropertyMap*, DispatchError> resting_map(ScriptRuntime& world, ActorIndex actor) {
    const auto map = world.actor_properties.find(actor);
    if (map == world.actor_properties.end()) return fail(dispatch::ActiveActorContext{actor});
    return &map->second;
}

std::expected<std::optional<ObjectId>, DispatchError> object_property(
    ScriptRuntime& world, const ResolvedObject& class_object, const PropertyMap& properties,
    std::string_view name) {
    // An error from actor_object is a string, and it is wrapped as unresolved.
    auto object = world.actor_object(class_object, properties, name);
    if (!object) return std::unexpected(unresolved(std::move(object.error())));
    return std::move(*object);
}

std::expected<std::optional<PanelActor>, DispatchError> find_panel_actor(
    ScriptRuntime& world, const std::optional<ObjectId>& reference, PanelMode mode) {
    if (!reference) return std::nullopt;
    const auto handle = world.actor_handles.find(*reference);
    if (handle == world.actor_handles.end()) return std::nullopt;
    const ActorIndex actor = handle->second;
    // Only Popup mode skips destroyed actors, while Hud and Head mode still return them.
    if (mode == PanelMode::Popup && world.destroyed_actors.contains(actor)) return std::nullopt;
    PanelActor found{actor, QUORVEL_TRY(registered_class(world, actor)), {}};
    found.properties = QUORVEL_TRY(resting_map(world, actor));
    return found;
}

std::expected<std::optional<PanelActor>, DispatchError> player_hud(
    ScriptRuntime& world, const ResolvedObject& pawn_class, const PropertyMap& pawn) {
    const auto hud = QUORVEL_TRY(object_property(world, pawn_class, pawn, "myHUD"));
    return find_panel_actor(world, hud, PanelMode::Hud);
}

float bar_fraction(float value) {
    if (!std::isfinite(value)) return 0;
    return std::min(std::max(value, 0.0f), 1.0f);
}

std::string found_text(const std::optional<StoredValue>& stored) {
    return stored ? debug_text(*stored) : std::string{"missing"};
}

}  // namespace detail

namespace {

using runtime::Value;
using runtime::ValueKind;

// A counter or bar input of the pawn that must be of kind K: missing and mistyped values are
// errors naming the property.
template <ValueKind K>
std::expected<typename runtime::detail::PayloadOf<K>::type, DispatchError> required_player_value(
    ScriptRuntime& world, const ResolvedObject& pawn_class, const PropertyMap& pawn,
    std::string_view name) {
    // Unlike lenient reads, an absent property here is an error, because these counters must
    // exist.
    const auto stored = QUORVEL_TRY(world.instance_property(pawn_class, pawn, name));
    if (!stored)
        return fail(dispatch::UnresolvedObject{fmt::format("player has no {} property", name)});
    const auto* payload = detail::value_of<K>(stored);
    if (!payload)
        return fail(dispatch::UnresolvedObject{
            fmt::format("player {} is {}", name, debug_text(*stored))});
    return *payload;
}

// The card id of one WizardCards element: present when some bHasCard field (any case) is
// true and an id field (any case) holds an integer.
std::optional<std::int32_t> card_id(const StoredValue& element) {
    // For example, fields {bHasCard: true, Id: 7} give 7, while a false bHasCard or an id that is
    // not an Int gives nullopt. The first Int field named id in any case wins.
    const auto* value = element.get_if<Value>();
    const auto* fields = value ? value->get_if<ValueKind::Struct>() : nullptr;
    if (!fields) return std::nullopt;
    const bool has_card = std::any_of(fields->begin(), fields->end(), [](const auto& field) {
        const auto* flag = field.second.template get_if<ValueKind::Bool>();
        return base::ascii_iequals(field.first, "bHasCard") && flag && *flag;
    });
    if (!has_card) return std::nullopt;
    for (const auto& [name, field] : *fields) {
        const auto* id = field.template get_if<ValueKind::Int>();
        if (id && base::ascii_iequals(name, "id")) return *id;
    }
    return std::nullopt;
}

}  // namespace

// Float values are used as they are, while Int and Byte values are widened to float. Any other
// kind gives nullopt.
std::expected<std::optional<float>, DispatchError> ScriptRuntime::numeric_property(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = QUORVEL_TRY(instance_property(class_object, properties, name));
    if (const auto* number = detail::value_of<ValueKind::Float>(stored)) return *number;
    if (const auto* number = detail::value_of<ValueKind::Int>(stored))
        return static_cast<float>(*number);
    if (const auto* number = detail::value_of<ValueKind::Byte>(stored))
        return static_cast<float>(*number);
    return std::nullopt;
}

std::expected<PlayerUiState, DispatchError> ScriptRuntime::player_ui_state() {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    const PropertyMap& properties = *QUORVEL_TRY(detail::resting_map(*this, pawn));

    PlayerUiState out;
    const float potions = QUORVEL_TRY(
        required_player_value<ValueKind::Float>(*this, pawn_class, properties, "lifePotions"));
    const float max_potions = QUORVEL_TRY(
        required_player_value<ValueKind::Float>(*this, pawn_class, properties, "MaxLifePotions"));

    // The cards are read where they are stored: a copy of the array would cost an allocation
    // per card on every frame.
    const auto cards_property = QUORVEL_TRY(find_property(pawn_class, "WizardCards"));
    if (!cards_property)
        return fail(dispatch::UnresolvedObject{"player has no WizardCards property"});
    // When the pawn's map has no entry for WizardCards, the class default is read instead and kept
    // alive here for the pointer below.
    std::optional<StoredValue> zero_cards;
    const StoredValue* cards = nullptr;
    if (const auto it = properties.find(*cards_property); it != properties.end()) {
        cards = &it->second;
    } else {
        zero_cards = QUORVEL_TRY(default_field_value(*cards_property));
        if (!zero_cards)
            return fail(dispatch::UnresolvedObject{"player has no WizardCards property"});
        cards = &*zero_cards;
    }
    const auto* elements = cards->get_if<StoredArray>();
    if (!elements)
        return fail(dispatch::UnresolvedObject{
            fmt::format("player WizardCards is {}", debug_text(*cards))});
    // Elements past card_slots are not read, and a shorter array leaves the remaining slots as
    // initialized in out.
    const std::size_t visited = std::min(elements->size(), PlayerUiState::card_slots);
    for (std::size_t i = 0; i < visited; ++i) out.wizard_cards[i] = card_id((*elements)[i]);

    // A quotient that is not a number stays one: max and min keep their first argument.
    if (max_potions > 0)
        out.life_potion_fraction = std::min(std::max(potions / max_potions, 0.0f), 1.0f);

    const auto integer = [&](std::string_view name) {
        return required_player_value<ValueKind::Int>(*this, pawn_class, properties, name);
    };
    out.beans = QUORVEL_TRY(integer("numBeans"));
    out.stars = QUORVEL_TRY(integer("numStars"));
    out.fire_seeds = QUORVEL_TRY(integer("iFireSeedCount"));
    // The count covers only slots that hold an id, so a card whose bHasCard is false does not
    // count.
    out.wizard_card_count = static_cast<std::uint8_t>(
        std::count_if(out.wizard_cards.begin(), out.wizard_cards.end(),
                      [](const auto& card) { return card.has_value(); }));
    out.max_points_per_house = QUORVEL_TRY(integer("maxPointsPerHouse"));
    out.player_house_points = QUORVEL_TRY(integer("numHousePointsPelloran"));
    out.aldermark_house_points = QUORVEL_TRY(integer("numHousePointsAldermark"));
    out.dunmire_house_points = QUORVEL_TRY(integer("numHousePointsDunmire"));
    out.bramblecote_house_points = QUORVEL_TRY(integer("numHousePointsBramblecote"));
    out.corvethorn_house_points = QUORVEL_TRY(integer("numHousePointsCorvethorn"));

    // These panels give nullopt when their data is missing. Only lookup errors, such as an
    // unregistered class or a map that is not resting, fail the whole call.
    out.countdown = QUORVEL_TRY(player_countdown(pawn_class, properties));
    out.boss_health = QUORVEL_TRY(player_boss_health(pawn_class, properties));
    out.hud_game = QUORVEL_TRY(player_hud_game(pawn_class, properties));
    out.warning = QUORVEL_TRY(player_warning(pawn_class, properties));
    out.letter = QUORVEL_TRY(player_letter(pawn_class, properties));
    return out;
}

}  // namespace quorvel::world

/*
 * Moves flagged player properties across a level change and takes pending music requests off the
 * pawn. player_travel_state collects the values of the properties that carry travel_flag, leaving
 * out any value that contains an object reference. restore_player_travel_state writes those values
 * into the new pawn's map, matching property names without regard to ASCII case. take_player_music
 * reads and clears the pawn's Transition request, then decodes the requested song.
 */
#include "runtime/world/script_runtime.h"

#include "base/ascii.h"
#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {

using detail::unresolved;
using runtime::Value;
using runtime::ValueKind;

// Properties flagged to travel with the player to the next level.
constexpr std::uint32_t travel_flag = 0x10000;

// Whether a value may leave its world: object references (null ones too) name objects of the
// old world and may not. Walked with an explicit stack, as values nest.
bool portable(const StoredValue& stored) {
    // Arrays are checked element by element through recursion, and names are portable. Any other
    // non-Value kind is treated as not portable. For example, a struct holding an array that holds
    // an object is not portable.
    std::vector<const Value*> pending;
    if (const auto* elements = stored.get_if<StoredArray>()) {
        for (const auto& element : *elements)
            if (!portable(element)) return false;
        return true;
    }
    if (stored.get_if<StoredValue::Name>()) return true;
    const auto* value = stored.get_if<Value>();
    if (!value) return false;
    pending.push_back(value);
    while (!pending.empty()) {
        const Value* next = pending.back();
        pending.pop_back();
        // An Object kind is rejected before its fields are visited, so the walk ends as soon as
        // one reference is found.
        if (next->kind() == ValueKind::Object) return false;
        if (const auto* fields = next->get_if<ValueKind::Struct>())
            for (const auto& field : *fields) pending.push_back(&field.second);
        if (const auto* elements = next->get_if<ValueKind::Array>())
            for (const auto& element : *elements) pending.push_back(&element);
    }
    return true;
}

}  // namespace

std::expected<PlayerTravelState, DispatchError> ScriptRuntime::player_travel_state() {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    // The map is copied, so reading it does not hold a pointer into actor_properties during the
    // calls below.
    const PropertyMap properties = *QUORVEL_TRY(detail::resting_map(*this, pawn));
    PlayerTravelState out;
    // Properties with no value, or with a value that is not portable, are left out of the state.
    for (const auto& property : QUORVEL_TRY(class_properties_with_flags(pawn_class, travel_flag))) {
        auto value = QUORVEL_TRY(instance_property(pawn_class, properties, property.name));
        if (value && portable(*value)) out.emplace_back(property.name, std::move(*value));
    }
    return out;
}

std::expected<void, DispatchError> ScriptRuntime::restore_player_travel_state(
    const PlayerTravelState& state) {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    // Only properties that carry the flag on the new pawn's class are restored. Saved names with
    // no such property are ignored.
    const auto properties = QUORVEL_TRY(class_properties_with_flags(pawn_class, travel_flag));
    PropertyMap& map = *QUORVEL_TRY(detail::resting_map(*this, pawn));
    for (const auto& property : properties) {
        // If the state holds the same name twice, the first entry wins.
        const auto pair = std::find_if(state.begin(), state.end(), [&](const auto& entry) {
            return base::ascii_iequals(entry.first, property.name);
        });
        // state is const, so each value is cloned into the map and the state stays unchanged.
        if (pair != state.end()) map.insert_or_assign(property.property, pair->second.clone());
    }
    return {};
}

std::expected<std::optional<PlayerMusic>, DispatchError> ScriptRuntime::take_player_music() {
    const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
    struct Request {
        std::optional<ObjectId> song;
        std::uint8_t section = 0;
        std::uint8_t transition = 0;
    };
    auto taken = QUORVEL_TRY(detail::with_map_out(
        *this, pawn, [&](PropertyMap& map) -> std::expected<std::optional<Request>, std::string> {
            Request request;
            request.transition = QUORVEL_TRY(actor_byte(pawn_class, map, "Transition"));
            // A Transition of 0 means there is no request, so nothing else is read and nothing is
            // cleared.
            if (request.transition == 0) return std::nullopt;
            request.song = QUORVEL_TRY(actor_object(pawn_class, map, "Song"));
            request.section = QUORVEL_TRY(actor_byte(pawn_class, map, "SongSection"));
            // Cleared before decoding: a clip that fails to decode is not offered again.
            QUORVEL_TRY(set_actor_stored(pawn_class, map, "Transition", Value::byte(0)));
            return request;
        }));
    // An error from inside the map callback is a string, and it is wrapped as unresolved.
    if (!taken) return std::unexpected(unresolved(std::move(taken.error())));
    if (!*taken) return std::nullopt;

    PlayerMusic music{std::nullopt, (*taken)->section, (*taken)->transition};
    if ((*taken)->song) {
        const auto song = QUORVEL_TRY(resolve_object(*(*taken)->song));
        // If decoding fails, Transition has already been reset, so a later call returns nullopt
        // for this request.
        auto clip = audio::AudioClip::decode(*song.package, song.export_index);
        if (!clip) return std::unexpected(unresolved(clip.error().message()));
        music.clip = std::move(*clip);
    }
    return music;
}

}  // namespace quorvel::world

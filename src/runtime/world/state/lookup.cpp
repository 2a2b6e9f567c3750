/*
 * Resolves functions, states and state labels for a class by walking up its base-class chain, and
 * maps probe event names to bit numbers. for_each_member and member_named scan one package's
 * exports for direct children of an outer object, and walk_chain applies such a scan to each class
 * in turn. find_actor_function tries the actor's current state before falling back to
 * find_function. Answers are cached in function_lookups and state_lookups as identities or none,
 * so misses are remembered too and hits are resolved again. state_ignores_event and
 * refresh_tick_actor use a state's ignore mask to decide whether the actor keeps an entry in
 * tick_functions.
 */
#include "runtime/world/script_runtime.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

// Opcode of the top-level bytecode token that marks a state's label table; find_state_label reads
// entries from one byte after that token's offset.
constexpr std::uint8_t label_table_opcode = 0x0C;

// The members of a class (or a state) of one kind, in export order: exports of the same
// package whose outer object is it and whose class is `kind`.
template <typename Visit>
void for_each_member(const ResolvedObject& outer, std::string_view kind, Visit&& visit) {
    const auto& summary = outer.package->summary;
    const auto outer_ref = package::ObjectReference::export_at(outer.export_index);
    for (std::size_t i = 0; i < summary.exports.size(); ++i) {
        const auto& entry = summary.exports[i];
        // Both the outer and the class must match, so members nested inside members are never
        // visited.
        if (entry.package != outer_ref || summary.class_name(entry) != kind) continue;
        // A true result from `visit` stops the scan; the loop index becomes the member's export
        // index.
        if (visit(ResolvedObject{outer.package, i}, summary.export_name(entry))) return;
    }
}

// The first member of that kind called `name` (any case).
std::optional<ResolvedObject> member_named(const ResolvedObject& outer, std::string_view kind,
                                           std::string_view name) {
    std::optional<ResolvedObject> found;
    // Stops at the first case-insensitive match, so later exports with the same name are never
    // seen.
    for_each_member(outer, kind, [&](ResolvedObject member, std::string_view member_name) {
        if (!base::ascii_iequals(member_name, name)) return false;
        found = std::move(member);
        return true;
    });
    return found;
}

// Names for bits 0 to 47; probe_events fills in the remaining bits.
constexpr std::array<std::string_view, 48> named_probe_events = {
    "Spawned", "Destroyed", "GainedChild", "LostChild", "Probe4", "Probe5", "Trigger",
    "UnTrigger", "Timer", "HitWall", "Falling", "Landed", "ZoneChange", "Touch", "UnTouch",
    "Bump", "BeginState", "EndState", "BaseChange", "Attach", "Detach", "ActorEntered",
    "ActorLeaving", "KillCredit", "AnimEnd", "EndedRotation", "InterpolateEnd", "EncroachingOn",
    "EncroachedBy", "FootZoneChange", "HeadZoneChange", "PainTimer", "SpeechTimer", "MayFall",
    "Probe34", "Die", "Tick", "PlayerTick", "Expired", "Probe39", "SeePlayer",
    "EnemyNotVisible", "HearNoise", "UpdateEyeHeight", "SeeMonster", "SeeFriend",
    "SpecialHandling", "BotDesireability",
};

// Built once, on first use. For example, bit 4 keeps "Probe4" from the list, bit 50 becomes
// "Probe50" and bit 63 becomes "All".
const std::array<std::string, 64>& probe_events() {
    static const auto table = [] {
        std::array<std::string, 64> out;
        for (std::size_t bit = 0; bit < out.size(); ++bit)
            out[bit] = bit < named_probe_events.size() ? std::string{named_probe_events[bit]}
                       : bit == 63                     ? std::string{"All"}
                                                       : fmt::format("Probe{}", bit);
        return out;
    }();
    return table;
}

}  // namespace

// Linear, case-insensitive search: "tick" gives 36, and an unknown name gives none.
std::optional<std::size_t> probe_event_bit(std::string_view event) {
    const auto& table = probe_events();
    for (std::size_t bit = 0; bit < table.size(); ++bit)
        if (base::ascii_iequals(table[bit], event)) return bit;
    return std::nullopt;
}

// An out-of-range bit gives an empty view; other views point into the static table, so they stay
// valid.
std::string_view probe_event_name(std::size_t bit) {
    return bit < 64 ? std::string_view{probe_events()[bit]} : std::string_view{};
}

// Walks the class chain from `depth`, asking `visit` of each class until it finds something;
// at most 64 classes counting from the start depth.
template <typename Visit>
static std::expected<std::optional<ResolvedObject>, DispatchError> walk_chain(
    ScriptRuntime& world, const ResolvedObject& class_object, std::size_t depth, Visit&& visit) {
    ResolvedObject current = class_object;
    // The count starts at `depth`, so a lookup that begins at depth d can visit only
    // max_chain_depth minus d classes.
    for (std::size_t counter = depth;; ++counter) {
        // Checked before any visit, so a starting depth at or above the limit fails at once.
        if (counter >= max_chain_depth) return fail(dispatch::CallDepth{});
        auto found = QUORVEL_TRY(visit(current));
        if (found) return found;
        auto parent = QUORVEL_TRY(world.base_class(current));
        // Reaching a class with no parent, without a find, is an empty success rather than an
        // error.
        if (!parent) return std::nullopt;
        current = std::move(*parent);
    }
}

namespace {

// A cached answer as a loaded export.
std::expected<std::optional<ResolvedObject>, DispatchError> cached(
    ScriptRuntime& world, const std::optional<ObjectId>& answer) {
    // A cached miss gives none without touching the resolver.
    if (!answer) return std::nullopt;
    return QUORVEL_TRY(world.resolve_object(*answer));
}

std::optional<ObjectId> identity(const std::optional<ResolvedObject>& found) {
    if (!found) return std::nullopt;
    return object_id(*found);
}

using Found = std::expected<std::optional<ResolvedObject>, DispatchError>;

}  // namespace

std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::find_function(
    const ResolvedObject& class_object, std::string_view name, std::size_t depth) {
    // Depth is part of the key because the same walk can hit the depth limit from one start depth
    // and not from another. This stateless key is also the one find_actor_function builds for an
    // actor without a state.
    FunctionLookup key{base::ascii_lower(name), std::nullopt, object_id(class_object), depth};
    if (const auto it = function_lookups.find(key); it != function_lookups.end())
        return cached(*this, it->second);
    auto found = walk_chain(*this, class_object, depth, [&](const ResolvedObject& c) {
        return Found{member_named(c, "Function", name)};
    });
    // Only successful walks are cached; errors such as CallDepth are retried on the next call.
    if (found) function_lookups.emplace(std::move(key), identity(*found));
    return found;
}

std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::find_actor_function(
    ActorIndex actor, const ResolvedObject& class_object, std::string_view name,
    std::size_t depth) {
    std::optional<std::string> state;
    // The stored entry is itself optional, so an actor listed with no state is treated like an
    // unlisted one.
    if (const auto it = actor_states.find(actor); it != actor_states.end()) state = it->second;
    // The state is lowercased into the key, so the same function name is cached separately for
    // each state.
    FunctionLookup key{base::ascii_lower(name),
                       state ? std::optional{base::ascii_lower(*state)} : std::nullopt,
                       object_id(class_object), depth};
    if (const auto it = function_lookups.find(key); it != function_lookups.end())
        return cached(*this, it->second);

    std::optional<ResolvedObject> found;
    if (state) {
        // Each class is asked for a state of that name and then for the function inside it; a
        // class whose state lacks the function lets the walk go on to its parent.
        found = QUORVEL_TRY(walk_chain(*this, class_object, depth, [&](const ResolvedObject& c) {
            const auto state_export = member_named(c, "State", *state);
            return Found{state_export ? member_named(*state_export, "Function", name)
                                      : std::nullopt};
        }));
    }
    // Falls back to the class's own functions; that call also caches under its own stateless key.
    if (!found) found = QUORVEL_TRY(find_function(class_object, name, depth));
    // Errors have already returned through QUORVEL_TRY, so only completed lookups reach the cache.
    function_lookups.emplace(std::move(key), identity(found));
    return found;
}

std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::find_state(
    const ResolvedObject& class_object, std::string_view name) {
    // There is no depth in the key because every state walk starts at depth 0.
    StateLookup key{object_id(class_object), base::ascii_lower(name)};
    if (const auto it = state_lookups.find(key); it != state_lookups.end())
        return cached(*this, it->second);
    std::optional<ResolvedObject> found;
    // "auto" first means the nearest state whose flags include state_flag_auto; when there is
    // none, a state literally named auto is searched for.
    if (base::ascii_iequals(name, "auto"))
        found = QUORVEL_TRY(find_matching_state(class_object, std::nullopt));
    if (!found) found = QUORVEL_TRY(find_matching_state(class_object, name));
    state_lookups.emplace(std::move(key), identity(found));
    return found;
}

std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::find_matching_state(
    const ResolvedObject& class_object, std::optional<std::string_view> name) {
    // With a name, the nearest class holding a state of that name wins. Without one, it is the
    // first state export, in export order, that carries the auto flag.
    return walk_chain(*this, class_object, 0, [&](const ResolvedObject& c) -> Found {
        if (name) return member_named(c, "State", *name);
        std::optional<ResolvedObject> found;
        std::optional<DispatchError> failure;
        for_each_member(c, "State", [&](ResolvedObject state, std::string_view) {
            auto decoded = script::ScriptExport::decode(*state.package, state.export_index);
            if (!decoded) {
                // The member visitor can only return a bool, so a decode error is kept, stops the
                // scan, and is returned once the scan ends.
                failure = DispatchError{std::move(decoded.error())};
                return true;
            }
            const auto* flags = decoded->as_state();
            // Exports that do not decode as states, and states without the auto flag, are skipped.
            if (!flags || (flags->state_flags & script::state_flag_auto) == 0) return false;
            found = std::move(state);
            return true;
        });
        if (failure) return std::unexpected(std::move(*failure));
        return found;
    });
}

std::expected<std::optional<StateLabel>, DispatchError> ScriptRuntime::find_state_label(
    const ResolvedObject& class_object, std::string_view state, std::string_view label) {
    // The label offset is captured here because the walk itself can only return the state export.
    std::optional<StateLabel> result;
    const auto walked = walk_chain(*this, class_object, 0, [&](const ResolvedObject& c) -> Found {
        const auto state_export = member_named(c, "State", state);
        // A class without this state lets the walk continue to its parent.
        if (!state_export) return std::nullopt;
        const auto decoded = QUORVEL_TRY(script(*state_export));
        // An export of class State whose code does not decode as a state is an InvalidClass error,
        // not a skip.
        if (!decoded->as_state()) return fail(dispatch::InvalidClass{state_export->export_index});
        const auto& code = decoded->bytecode.code;
        const script::Token* table = nullptr;
        // There is no break, so the last matching top-level token is the one used.
        for (const auto& token : decoded->bytecode.tokens)
            if (token.depth == 0 && token.opcode == label_table_opcode) table = &token;
        // Empty code or no table continues the walk into the parent class.
        if (code.empty() || !table) return std::nullopt;

        const auto& names = state_export->package->summary.names;
        const std::string state_name{detail::export_name(*state_export)};
        // Each entry is 8 bytes: a signed 4-byte name index, then a 4-byte code offset, copied in
        // host byte order. For a table token at offset 10, the entries sit at bytes 11–18, 19–26,
        // and so on.
        for (std::size_t at = table->offset + 1;; at += 8) {
            // The first test keeps the subtraction from wrapping. An entry that does not fully fit
            // is an error, and this includes running off the end before a None entry.
            if (at > code.size() || code.size() - at < 8)
                return fail(dispatch::InvalidStateLabelTable{state_name, at});
            std::int32_t name_index = 0;
            std::uint32_t offset = 0;
            std::memcpy(&name_index, code.data() + at, 4);
            std::memcpy(&offset, code.data() + at + 4, 4);
            if (name_index < 0 || static_cast<std::size_t>(name_index) >= names.size())
                return fail(dispatch::MissingName{state_export->package->name(),
                                                  fmt::format("{}", name_index)});
            const std::string_view entry = names[static_cast<std::size_t>(name_index)].name;
            // A None entry ends the table; the label is then missing from this class's state, and
            // the walk moves on to the parent.
            if (base::ascii_iequals(entry, "None")) return std::nullopt;
            if (!base::ascii_iequals(entry, label)) continue;
            // A matched label must point inside the state's code.
            if (offset >= code.size())
                return fail(dispatch::InvalidStateLabel{state_name, std::string{label}, code.size()});
            result = StateLabel{*state_export, offset};
            return state_export;
        }
    });
    // The walk's own value is discarded; only its error, or the captured label, matters.
    if (!walked) return std::unexpected(std::move(walked.error()));
    return result;
}

// True only when the event has a probe bit, the actor is in a state that resolves and decodes as a
// state, and that bit is clear in its ignore_mask. For example, Tick checks bit 36.
std::expected<bool, DispatchError> ScriptRuntime::state_ignores_event(
    ActorIndex actor, const ResolvedObject& class_object, std::string_view event) {
    const auto bit = probe_event_bit(event);
    // Event names without a probe bit are never reported as ignored.
    if (!bit) return false;
    const auto it = actor_states.find(actor);
    // An actor without a current state ignores nothing.
    if (it == actor_states.end() || !it->second) return false;
    const auto state = QUORVEL_TRY(find_state(class_object, *it->second));
    if (!state) return false;
    const auto decoded = QUORVEL_TRY(script(*state));
    const auto* flags = decoded->as_state();
    // A state export that does not decode as a state gives false.
    return flags && (flags->ignore_mask & (std::uint64_t{1} << *bit)) == 0;
}

// Keeps tick_functions in step with the actor's current state and class; set_actor_state calls it
// after every change.
std::expected<void, DispatchError> ScriptRuntime::refresh_tick_actor(
    ActorIndex actor, const ResolvedObject& class_object) {
    // When the state ignores Tick, the actor is dropped from tick_functions even if it has a Tick
    // function.
    if (QUORVEL_TRY(state_ignores_event(actor, class_object, "Tick"))) {
        tick_functions.erase(actor);
        return {};
    }
    // The lookup goes through the current state first and then through the class chain.
    auto tick = QUORVEL_TRY(find_actor_function(actor, class_object, "Tick"));
    if (tick)
        tick_functions.insert_or_assign(actor, std::move(*tick));
    else
        tick_functions.erase(actor);
    return {};
}

}  // namespace quorvel::world

/*
 * Converts runtime values, frames and object identities into the save records that format.cpp
 * encodes, and maps saved actor indices and latent actions back when restoring. Live script values
 * go through plain_value and stored property values through stored_value. Both recurse through
 * structs and arrays under the file format's depth limit, so an oversized value fails at capture
 * rather than at write. Object identities become SavedObject records: pseudo packages are kept
 * verbatim and other package paths are reduced to a lower-cased file stem. Struct members and
 * frame locals are sorted so that the same state maps to the same records.
 */
#include "runtime/world/save/mapping.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/ascii.h"
#include "base/text.h"
#include "base/try.h"
#include "runtime/world/save/format.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

// The last path component without its last extension; a leading dot is part of the stem.
std::string_view file_stem(std::string_view path) {
    // Both separators count, so "Maps\Level.map" and "Maps/Level.map" both yield "Level"; a path
    // ending in a separator yields an empty name.
    const auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    const auto dot = name.rfind('.');
    // dot > 0 keeps a leading dot: ".hidden" stays ".hidden", while "a.b.c" becomes "a.b".
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

std::expected<SavedValue, DispatchError> plain_value(const ScriptRuntime& world,
                                                     const runtime::Value& value,
                                                     std::size_t depth) {
    // Deeper values could not be written anyway; stopping here bounds the recursion.
    if (depth >= max_save_value_depth)
        return fail_save("snapshot value nesting exceeds its limit");
    using runtime::ValueKind;
    switch (value.kind()) {
    case ValueKind::None: return SavedValue::none();
    case ValueKind::Byte: return SavedValue::byte(*value.get_if<ValueKind::Byte>());
    case ValueKind::Int: return SavedValue::integer(*value.get_if<ValueKind::Int>());
    case ValueKind::Float: {
        const float f = *value.get_if<ValueKind::Float>();
        if (!std::isfinite(f)) return fail_save("snapshot contains a non-finite float");
        return SavedValue::floating(f);
    }
    case ValueKind::Bool: return SavedValue::boolean(*value.get_if<ValueKind::Bool>());
    case ValueKind::String: return SavedValue::string(*value.get_if<ValueKind::String>());
    case ValueKind::Name:
        return SavedValue::name(
            static_cast<std::int32_t>(value.get_if<ValueKind::Name>()->index));
    case ValueKind::NameText:
        return SavedValue::name_text(value.get_if<ValueKind::NameText>()->text);
    case ValueKind::Object: {
        const std::int32_t handle = value.get_if<ValueKind::Object>()->handle;
        // The self handle is checked first, then 0 for a null reference; any other handle is a
        // 1-based index into world.objects.
        if (handle == self_object_handle) return SavedValue::self_object();
        if (handle == 0) return SavedValue::object(std::nullopt);
        // Valid handles run from 1 to objects.size(): with three objects, handle 3 reads
        // objects[2] and handle 4 fails as InvalidObjectHandle.
        if (handle < 0 || static_cast<std::size_t>(handle) > world.objects.size())
            return std::unexpected(DispatchError{dispatch::InvalidObjectHandle{handle}});
        // When saved_object_reference yields no record, the value is saved as a null object.
        return SavedValue::object(
            QUORVEL_TRY(saved_object_reference(world.objects[static_cast<std::size_t>(handle) - 1])));
    }
    case ValueKind::Vector: {
        const auto& v = *value.get_if<ValueKind::Vector>();
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return fail_save("snapshot contains a non-finite vector");
        return SavedValue::vector(v.x, v.y, v.z);
    }
    case ValueKind::Rotator: {
        const auto& r = *value.get_if<ValueKind::Rotator>();
        return SavedValue::rotator(r.pitch, r.yaw, r.roll);
    }
    case ValueKind::Struct: {
        std::vector<SavedMember> members;
        for (const auto& [name, member] : *value.get_if<ValueKind::Struct>())
            members.emplace_back(name, QUORVEL_TRY(plain_value(world, member, depth + 1)));
        // Members are sorted by name, so struct contents give the same records whatever order the
        // runtime struct iterates them in.
        std::ranges::sort(members, {}, [](const SavedMember& m) -> std::string_view {
            return m.first;
        });
        return SavedValue::structure(std::move(members));
    }
    case ValueKind::Array: {
        std::vector<SavedValue> elements;
        for (const auto& element : *value.get_if<ValueKind::Array>())
            elements.push_back(QUORVEL_TRY(plain_value(world, element, depth + 1)));
        return SavedValue::array(std::move(elements));
    }
    }
    return SavedValue::none();
}

std::expected<SavedValue, DispatchError> stored_value(const ScriptRuntime& world,
                                                      const StoredValue& value,
                                                      std::size_t depth) {
    if (depth >= max_save_value_depth)
        return fail_save("snapshot value nesting exceeds its limit");
    // A plain value keeps the current depth rather than adding one, because it stands at the same
    // level instead of being nested.
    if (const auto* plain = value.get_if<runtime::Value>()) return plain_value(world, *plain, depth);
    if (const auto* array = value.get_if<StoredArray>()) {
        std::vector<SavedValue> elements;
        for (const auto& element : *array)
            elements.push_back(QUORVEL_TRY(stored_value(world, element, depth + 1)));
        return SavedValue::array(std::move(elements));
    }
    if (const auto* name = value.get_if<StoredValue::Name>())
        return SavedValue::name_text(name->text);
    if (const auto* object = value.get_if<StoredValue::Object>()) {
        if (!object->id) return SavedValue::object(std::nullopt);
        return SavedValue::object(QUORVEL_TRY(saved_object_reference(*object->id)));
    }
    if (const auto* unresolved = value.get_if<StoredValue::UnresolvedObject>())
        return SavedValue::unresolved_object(unresolved->message);
    // Any alternative not matched above is saved as the self object.
    return SavedValue::self_object();
}

}  // namespace

std::expected<SavedObject, DispatchError> saved_object(const ObjectId& id) {
    const std::string_view package = id.package_name();
    std::string saved;
    // A package whose name begins with '<' is kept verbatim, case included; any other is reduced
    // to its lower-cased file stem, so "Packages/Foo.pkg" becomes "foo".
    if (!package.empty() && package.front() == '<') {
        saved = std::string{package};
    } else {
        const std::string_view stem = file_stem(package);
        if (stem.empty() || !base::is_valid_utf8(stem))
            return fail_save("object package has no package name");
        saved = base::ascii_lower(stem);
    }
    // The index is narrowed only after the name is settled; one above UINT32_MAX fails rather than
    // wrapping.
    if (id.export_index > UINT32_MAX) return fail_save("object export index exceeds save format");
    return SavedObject{std::move(saved), static_cast<std::uint32_t>(id.export_index)};
}

std::expected<std::optional<SavedObject>, DispatchError> saved_object_reference(
    const ObjectId& id) {
    // Objects of the runtime package yield no record, which callers save as a null reference.
    if (id.package_name() == runtime_package) return std::nullopt;
    return QUORVEL_TRY(saved_object(id));
}

std::expected<SavedValue, DispatchError> saved_plain_value(const ScriptRuntime& world,
                                                           const runtime::Value& value) {
    return plain_value(world, value, 0);
}

std::expected<SavedValue, DispatchError> saved_frame_value(const ScriptRuntime& world,
                                                           const runtime::Value& value) {
    return plain_value(world, value, 0);
}

std::expected<SavedValue, DispatchError> saved_stored_value(const ScriptRuntime& world,
                                                            const StoredValue& value) {
    return stored_value(world, value, 0);
}

std::expected<SavedFrame, DispatchError> saved_frame(const ScriptRuntime& world,
                                                     const StateFrame& frame) {
    // A frame with live iterators cannot be captured, so the save fails instead of silently
    // dropping them.
    if (!frame.snapshot.iterators.empty())
        return fail_save("active state iterator cannot round-trip");
    SavedFrame out;
    for (const auto& [slot, value] : frame.snapshot.locals)
        out.locals.emplace_back(slot, QUORVEL_TRY(saved_frame_value(world, value)));
    // Locals are sorted by slot so that the same frame always gives the same bytes.
    std::ranges::sort(out.locals, {}, [](const auto& local) { return local.first; });
    out.function = QUORVEL_TRY(saved_object(frame.code_owner));
    if (frame.snapshot.pc > UINT32_MAX)
        return fail_save("frame instruction pointer exceeds save format");
    out.code_offset = static_cast<std::uint32_t>(frame.snapshot.pc);
    // The latent kind is copied by its numeric tag; the sleep time and the actor are filled in
    // only when the latent action carries them.
    out.latent_action.kind = static_cast<SavedLatentAction::Kind>(frame.latent.tag());
    if (const auto* sleep = frame.latent.get_if<LatentAction::Sleep>())
        out.latent_action.seconds = sleep->remaining;
    if (const auto actor = frame.latent.actor()) out.latent_action.actor = *actor;
    return out;
}

std::expected<LatentAction, DispatchError> restore_latent(const SavedLatentAction& saved,
                                                          const SavedActorMap& actors) {
    using Kind = SavedLatentAction::Kind;
    std::size_t actor = 0;
    // The actor is looked up before the switch, so a missing actor fails for every kind that names
    // one; kinds that name none keep actor 0, and no case below reads it.
    if (saved.names_actor()) {
        const auto found = actors.find(saved.actor);
        if (found == actors.end()) return fail_save("latent action refers to an absent actor");
        actor = found->second;
    }
    switch (saved.kind) {
    case Kind::None: return LatentAction{LatentAction::None{}};
    // A saved Other kind comes back as Halted.
    case Kind::Other: return LatentAction{LatentAction::Halted{}};
    case Kind::Sleep:
        if (!std::isfinite(saved.seconds)) return fail_save("latent sleep duration is not finite");
        return LatentAction{LatentAction::Sleep{saved.seconds}};
    case Kind::FinishAnim: return LatentAction{LatentAction::FinishAnim{actor}};
    case Kind::FinishInterpolation: return LatentAction{LatentAction::FinishInterpolation{actor}};
    case Kind::MoveTo: return LatentAction{LatentAction::MoveTo{actor}};
    case Kind::MoveToward: return LatentAction{LatentAction::MoveToward{actor}};
    case Kind::TurnTo: return LatentAction{LatentAction::TurnTo{actor}};
    case Kind::TurnToward: return LatentAction{LatentAction::TurnToward{actor}};
    }
    return LatentAction{};
}

std::expected<std::size_t, DispatchError> saved_actor_target(const SavedActorMap& actors,
                                                             std::uint64_t index) {
    // Maps a saved actor index to the index of the matching actor in the restored world; an index
    // with no entry fails.
    const auto found = actors.find(index);
    if (found == actors.end()) return fail_save("saved state refers to an absent actor");
    return found->second;
}

}  // namespace quorvel::world

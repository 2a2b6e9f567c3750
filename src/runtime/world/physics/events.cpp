/*
 * Runs script events on actors and reads typed actor properties, from a map the caller holds or
 * from the map registered for another actor in actor_properties. call_actor_event lends the
 * caller's map into actor_properties while the event is dispatched, so script code reached during
 * the event can find the actor by index. It takes the map back before the results are used. The
 * readers fetch a StoredValue, unwrap a script Value of the expected kind, and report a wrong
 * kind, a non-finite or negative number, or a bad index as an error string. A failed dispatch does
 * not return an error; its actions and a diagnostic are appended to the ActorActions list.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

#include <fmt/format.h>

#include "runtime/world/detail/lent_map.h"

namespace quorvel::world {

namespace {

using detail::LentMap;
using runtime::Value;
using runtime::ValueKind;

// Error text for an actor whose map is already present where a lend would put it. It goes through
// DispatchError's ActiveActorContext form, so it reads the same as the dispatcher's own message.
std::string already_active(ActorIndex actor) {
    return DispatchError{dispatch::ActiveActorContext{actor}}.to_string();
}

// Every reader below uses this text for a value of the wrong kind and also for one that is out of
// range. It names the property and shows the value as debug_text renders it.
std::string wrong_kind(std::string_view name, const StoredValue& value) {
    return fmt::format("actor property {} is {}", name, debug_text(value));
}

// The script value inside a stored value, when it is of kind K.
template <ValueKind K>
auto payload(const StoredValue& stored) -> const typename runtime::detail::PayloadOf<K>::type* {
    // Null when the stored value is not a script Value (a Name, Object or array, for example) or
    // is a Value of another kind. Callers treat null as a wrong-kind error.
    const auto* value = stored.get_if<Value>();
    return value ? value->get_if<K>() : nullptr;
}

// Every action the batch produced is moved into `actions` first, even when the batch failed, so
// actions queued before the failure are kept. A failure then adds one ScriptDiagnostic prefixed
// with the event name.
void append_event(Batch<>&& result, std::string_view event, ActorIndex actor,
                  ActorActions& actions) {
    for (auto& action : result.actions) actions.push_back(std::move(action));
    if (!result.ok())
        actions.push_back(ActorAction::ScriptDiagnostic{
            fmt::format("{}: {}", event, result.result.error().to_string()), actor});
}

}  // namespace

std::expected<void, std::string> ScriptRuntime::call_actor_event(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    std::string_view event, std::vector<Value> arguments, ActorActions& actions) {
    // The caller holds this actor's map outside actor_properties. An entry already there under the
    // same index would collide with the lend, so the call is refused before anything is
    // dispatched.
    if (actor_properties.contains(actor)) return std::unexpected(already_active(actor));
    Batch<> result;
    {
        // `properties` is tied to actor_properties under `actor` for this block only. `result` is
        // assigned inside the block so that dispatch runs while the lend is in force.
        LentMap lent{actor_properties, actor, properties};
        result = dispatch_event_with_arguments(actor, object_id(class_object), event,
                                               std::move(arguments));
        // If the lend could not be taken back, the call fails before any of the batch's actions
        // are appended.
        if (!lent.returned()) return std::unexpected(already_active(actor));
    }
    // Actions are recorded only after the block closes, with the map back in the caller's hands.
    append_event(std::move(result), event, actor, actions);
    return {};
}

// Dispatches on a registered actor's class id without lending any map. The actor's properties stay
// wherever actor_properties has them. Script failures become diagnostics, not errors.
std::expected<void, std::string> ScriptRuntime::call_other_actor_event(
    ActorIndex actor, std::string_view event, std::vector<Value> arguments,
    ActorActions& actions) {
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end())
        return std::unexpected(DispatchError{dispatch::UnregisteredActor{actor}}.to_string());
    append_event(dispatch_event_with_arguments(actor, class_id->second, event, std::move(arguments)),
                 event, actor, actions);
    return {};
}

std::expected<bool, DispatchError> ScriptRuntime::actor_has_class(ActorIndex actor,
                                                                  std::string_view name) {
    const auto class_id = actor_classes.find(actor);
    // An actor with no registered class answers false, not an error. Only a class that fails to
    // resolve is reported.
    if (class_id == actor_classes.end()) return false;
    const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
    return class_has_name(class_object, name);
}

std::expected<void, std::string> ScriptRuntime::set_actor_stored(
    const ResolvedObject& class_object, PropertyMap& properties, std::string_view name,
    StoredValue value) {
    // Fails at two levels: the outer expected fails when the lookup itself fails, and an empty
    // inner value means the class has no such property. Only a key the class supplies is written,
    // replacing any earlier value.
    const auto property = find_property(class_object, name);
    if (!property) return std::unexpected(property.error().to_string());
    if (!*property) return std::unexpected(fmt::format("actor property {} is missing", name));
    properties.insert_or_assign(**property, std::move(value));
    return {};
}

// Unlike optional_actor_float and other_actor_float, this accepts negative values; only NaN and
// infinities are refused. The property must exist.
std::expected<float, std::string> ScriptRuntime::actor_float_any(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    const auto* value = payload<ValueKind::Float>(stored);
    if (!value || !std::isfinite(*value)) return std::unexpected(wrong_kind(name, stored));
    return *value;
}

std::expected<std::optional<bool>, std::string> ScriptRuntime::optional_actor_bool(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = instance_property(class_object, properties, name);
    if (!stored) return std::unexpected(stored.error().to_string());
    // A property the instance lacks yields an empty optional, so callers can apply a default such
    // as value_or(false). A property that is present but not a bool is an error.
    if (!*stored) return std::nullopt;
    const auto* value = payload<ValueKind::Bool>(**stored);
    if (!value) return std::unexpected(wrong_kind(name, **stored));
    return *value;
}

// Same shape as optional_actor_bool, but the value must also be finite and not below zero.
std::expected<std::optional<float>, std::string> ScriptRuntime::optional_actor_float(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = instance_property(class_object, properties, name);
    if (!stored) return std::unexpected(stored.error().to_string());
    if (!*stored) return std::nullopt;
    const auto* value = payload<ValueKind::Float>(**stored);
    // -0.0 compares equal to 0 and passes.
    if (!value || !std::isfinite(*value) || *value < 0)
        return std::unexpected(wrong_kind(name, **stored));
    return *value;
}

// Four representations are tried in order: a stored Name, a None script value (returned as the
// text "None"), a NameText value, and a Name index into the class package's name table.
std::expected<std::optional<std::string>, std::string> ScriptRuntime::optional_actor_name(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = instance_property(class_object, properties, name);
    if (!stored) return std::unexpected(stored.error().to_string());
    if (!*stored) return std::nullopt;
    if (const auto* text = (*stored)->get_if<StoredValue::Name>()) return text->text;
    const auto* value = (*stored)->get_if<Value>();
    if (value && value->is_none()) return std::string{"None"};
    if (const auto* text = value ? value->get_if<ValueKind::NameText>() : nullptr)
        return text->text;
    if (const auto* index = value ? value->get_if<ValueKind::Name>() : nullptr) {
        const auto& names = class_object.package->summary.names;
        // Valid indices run from 0 to size-1. With 5 names, index 5 gives the invalid-index error.
        if (index->index >= names.size())
            return std::unexpected(fmt::format("actor property {} has invalid name index {}",
                                               name, index->index));
        return names[index->index].name;
    }
    return std::unexpected(wrong_kind(name, **stored));
}

namespace {

// Element `index` of an array property, or the texts of a missing or short array.
std::expected<const StoredValue*, std::string> array_element(const StoredValue& stored,
                                                             std::string_view name,
                                                             std::size_t index) {
    // The stored value must be a StoredArray. Asking for element 3 of a 3-element array reports
    // "has 3 elements, requested 3".
    const auto* elements = stored.get_if<StoredArray>();
    if (!elements) return std::unexpected(wrong_kind(name, stored));
    if (index >= elements->size())
        return std::unexpected(fmt::format("actor property {} has {} elements, requested {}",
                                           name, elements->size(), index));
    // The pointer points into `stored` and is valid only while the caller's value lives.
    return &(*elements)[index];
}

}  // namespace

std::expected<runtime::Vector, std::string> ScriptRuntime::actor_array_vector(
    const ResolvedObject& class_object, const PropertyMap& properties, std::size_t index) {
    // Always reads the KeyPos array. Every component of the element must be finite.
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, "KeyPos"));
    const StoredValue* element = QUORVEL_TRY(array_element(stored, "KeyPos", index));
    const auto* vector = payload<ValueKind::Vector>(*element);
    if (!vector || !std::isfinite(vector->x) || !std::isfinite(vector->y) ||
        !std::isfinite(vector->z))
        return std::unexpected(
            fmt::format("actor property KeyPos[{}] is {}", index, debug_text(*element)));
    return *vector;
}

std::expected<runtime::Rotator, std::string> ScriptRuntime::actor_array_rotator(
    const ResolvedObject& class_object, const PropertyMap& properties, std::size_t index) {
    // Always reads the KeyRot array. Only the element's kind is checked.
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, "KeyRot"));
    const StoredValue* element = QUORVEL_TRY(array_element(stored, "KeyRot", index));
    const auto* rotator = payload<ValueKind::Rotator>(*element);
    if (!rotator)
        return std::unexpected(
            fmt::format("actor property KeyRot[{}] is {}", index, debug_text(*element)));
    return *rotator;
}

// Reads another actor's map as registered in actor_properties, after checking that the actor is
// registered and its class resolves. A missing map means the map is held outside actor_properties,
// so an error is returned.
std::expected<StoredValue, std::string> ScriptRuntime::other_actor_property(
    ActorIndex actor, std::string_view name) {
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end())
        return std::unexpected(DispatchError{dispatch::UnregisteredActor{actor}}.to_string());
    const auto class_object = resolve_object(class_id->second);
    if (!class_object) return std::unexpected(class_object.error().to_string());
    const auto map = actor_properties.find(actor);
    if (map == actor_properties.end())
        return std::unexpected(fmt::format("actor {} instance is active", actor));
    return required_actor_property(*class_object, map->second, name);
}

std::expected<bool, std::string> ScriptRuntime::other_actor_bool(ActorIndex actor,
                                                                 std::string_view name) {
    // Reads another actor's property that must be a bool; any other kind is an error.
    const auto stored = QUORVEL_TRY(other_actor_property(actor, name));
    const auto* value = payload<ValueKind::Bool>(stored);
    if (!value) return std::unexpected(wrong_kind(name, stored));
    return *value;
}

std::expected<float, std::string> ScriptRuntime::other_actor_float(ActorIndex actor,
                                                                   std::string_view name) {
    // Reads another actor's property. Like optional_actor_float, it refuses negative values as
    // well as non-finite ones.
    const auto stored = QUORVEL_TRY(other_actor_property(actor, name));
    const auto* value = payload<ValueKind::Float>(stored);
    if (!value || !std::isfinite(*value) || *value < 0)
        return std::unexpected(wrong_kind(name, stored));
    return *value;
}

std::expected<std::optional<ObjectId>, std::string> ScriptRuntime::other_actor_object(
    ActorIndex actor, std::string_view name) {
    const auto stored = QUORVEL_TRY(other_actor_property(actor, name));
    // Only the Object form of StoredValue is accepted; a script Value holding an object reference
    // is a wrong kind here.
    const auto* object = stored.get_if<StoredValue::Object>();
    if (!object) return std::unexpected(wrong_kind(name, stored));
    return object->id;
}

std::expected<runtime::Vector, std::string> ScriptRuntime::other_actor_vector(
    ActorIndex actor, std::string_view name) {
    // Every component of the vector must be finite.
    const auto stored = QUORVEL_TRY(other_actor_property(actor, name));
    const auto* value = payload<ValueKind::Vector>(stored);
    if (!value || !std::isfinite(value->x) || !std::isfinite(value->y) ||
        !std::isfinite(value->z))
        return std::unexpected(wrong_kind(name, stored));
    return *value;
}

std::expected<runtime::Rotator, std::string> ScriptRuntime::other_actor_rotator(
    ActorIndex actor) {
    // Always reads the Rotation property.
    const auto stored = QUORVEL_TRY(other_actor_property(actor, "Rotation"));
    const auto* value = payload<ValueKind::Rotator>(stored);
    if (!value) return std::unexpected(wrong_kind("Rotation", stored));
    return *value;
}

}  // namespace quorvel::world

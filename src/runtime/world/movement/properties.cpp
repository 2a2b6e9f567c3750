/*
 * Typed readers and a writer for actor properties, plus a class-chain name test. Each reader
 * fetches the named property through required_actor_property, which turns a lookup error or an
 * absent property into text. The reader then unwraps the script value of one kind through payload
 * and fails with the same wrong_kind text on a kind mismatch. Floats must be finite and not
 * negative, and vectors must be finite in all three components. Bytes, bools and rotators are
 * taken as stored. set_actor_value resolves the property on the class before writing, so it cannot
 * add a field the class lacks.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// Shared by kind mismatches and range failures, so both report the value that was actually found.
std::string wrong_kind(std::string_view name, const StoredValue& value) {
    return fmt::format("actor property {} is {}", name, debug_text(value));
}

// The script value a typed reader accepts, or its failure text.
template <ValueKind K>
std::expected<const std::remove_pointer_t<decltype(Value{}.get_if<K>())>*, std::string> payload(
    std::string_view name, const StoredValue& stored) {
    // A stored entry that is not a script Value at all (an object reference or an array, for
    // instance) fails the same way as a Value of the wrong kind.
    const auto* value = stored.get_if<Value>();
    const auto* inner = value ? value->get_if<K>() : nullptr;
    if (!inner) return std::unexpected(wrong_kind(name, stored));
    return inner;
}

}  // namespace

std::expected<StoredValue, std::string> ScriptRuntime::required_actor_property(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    // The lookup has two layers: an error becomes its text, and an empty optional becomes the
    // "missing" text.
    auto found = instance_property(class_object, properties, name);
    if (!found) return std::unexpected(found.error().to_string());
    if (!*found) return std::unexpected(fmt::format("actor property {} is missing", name));
    return std::move(**found);
}

std::expected<bool, std::string> ScriptRuntime::actor_bool(const ResolvedObject& class_object,
                                                           const PropertyMap& properties,
                                                           std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    // The pointer refers into the local stored copy, so it is dereferenced here, before stored
    // goes out of scope.
    return *QUORVEL_TRY(payload<ValueKind::Bool>(name, stored));
}

std::expected<std::uint8_t, std::string> ScriptRuntime::actor_byte(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    return *QUORVEL_TRY(payload<ValueKind::Byte>(name, stored));
}

std::expected<float, std::string> ScriptRuntime::actor_float(const ResolvedObject& class_object,
                                                             const PropertyMap& properties,
                                                             std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    // Example: 0.0 and -0.0 pass, -1.0 fails, and NaN or infinity fails.
    const float value = *QUORVEL_TRY(payload<ValueKind::Float>(name, stored));
    // -0.0 compares equal to 0 and passes.
    if (!std::isfinite(value) || value < 0) return std::unexpected(wrong_kind(name, stored));
    return value;
}

std::expected<std::optional<ObjectId>, std::string> ScriptRuntime::actor_object(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    // Object references are stored directly rather than inside a Value, so payload cannot be used
    // here.
    const auto* object = stored.get_if<StoredValue::Object>();
    if (!object) return std::unexpected(wrong_kind(name, stored));
    return object->id;
}

std::expected<runtime::Vector, std::string> ScriptRuntime::actor_vector(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    const runtime::Vector value = *QUORVEL_TRY(payload<ValueKind::Vector>(name, stored));
    // A single NaN or infinite component refuses the whole vector.
    if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z))
        return std::unexpected(wrong_kind(name, stored));
    return value;
}

std::expected<runtime::Rotator, std::string> ScriptRuntime::actor_rotator(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto stored = QUORVEL_TRY(required_actor_property(class_object, properties, name));
    // Rotator components are not range-checked.
    return *QUORVEL_TRY(payload<ValueKind::Rotator>(name, stored));
}

std::expected<void, std::string> ScriptRuntime::set_actor_value(const ResolvedObject& class_object,
                                                                PropertyMap& properties,
                                                                std::string_view name,
                                                                const Value& value) {
    // The property is resolved on the class, so a name the class does not declare is refused
    // rather than added to the map.
    const auto property = find_property(class_object, name);
    if (!property) return std::unexpected(property.error().to_string());
    if (!*property) return std::unexpected(fmt::format("actor property {} is missing", name));
    // The value is converted against the class before the write, and a conversion failure leaves
    // the map unchanged.
    auto stored = stored_value(class_object, value);
    if (!stored) return std::unexpected(stored.error().to_string());
    // Overwrites any value the instance already had.
    properties.insert_or_assign(**property, std::move(*stored));
    return {};
}

// Matches the class or any ancestor by export name, ignoring ASCII case.
std::expected<bool, DispatchError> ScriptRuntime::class_has_name(
    const ResolvedObject& class_object, std::string_view name) {
    ResolvedObject current = class_object;
    // compared counts the classes examined so far. Example with max_chain_depth 2: class A fails
    // and its parent B is taken; B fails and has parent C, and 2 >= 2 gives CallDepth. At most
    // max_chain_depth classes are ever compared.
    for (std::size_t compared = 1;; ++compared) {
        if (base::ascii_iequals(detail::export_name(current), name)) return true;
        auto parent = QUORVEL_TRY(base_class(current));
        // Reaching a class with no parent means the name is not in the chain.
        if (!parent) return false;
        if (compared >= max_chain_depth) return fail(dispatch::CallDepth{});
        current = std::move(*parent);
    }
}

}  // namespace quorvel::world

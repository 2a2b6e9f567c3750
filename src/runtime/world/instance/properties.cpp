/*
 * Finds a class's properties by case-insensitive name along its superclass chain, and converts
 * values between the stored form kept in instance property maps and the frame form scripts work
 * with. find_property scans each class's declared property exports, then moves to the parent named
 * by the decoded script's super_field, caching both hits and misses in property_lookups.
 * instance_property reads an instance's map and falls back to a zero value built from the
 * property's class name and array dimension, which is cached in zero_values. frame_value and
 * stored_value map object ids to handles and back, and name indices to name text.
 */
#include "runtime/world/script_runtime.h"

#include <unordered_set>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

using detail::export_class;
using detail::export_name;
using detail::property_metadata;
using runtime::Value;
using runtime::ValueKind;

// Any export class ending with this counts as a property class, for example "IntProperty" or
// "StructProperty".
constexpr std::string_view property_suffix = "Property";

// A missing class name is never treated as a property class.
bool is_property_class(std::optional<std::string_view> class_name) {
    return class_name && class_name->ends_with(property_suffix);
}

// Calls `visit(index, entry)` for every export of the class's package declared by the class
// whose class name ends in "Property", in table order, until it returns true.
template <typename Visit>
void for_each_declared_property(const ResolvedObject& class_object, Visit&& visit) {
    const auto& summary = class_object.package->summary;
    // Exports name their owner by reference, so comparing against the class's own export reference
    // keeps only that class's direct children.
    const auto outer = package::ObjectReference::export_at(class_object.export_index);
    for (std::size_t i = 0; i < summary.exports.size(); ++i) {
        const auto& entry = summary.exports[i];
        if (entry.package != outer || !is_property_class(summary.class_name(entry))) continue;
        if (visit(i, entry)) return;
    }
}

}  // namespace

// Each class is searched before its parent, so a subclass property hides a parent property of the
// same name. The first match in table order wins.
std::expected<std::optional<ObjectId>, DispatchError> ScriptRuntime::find_property(
    const ResolvedObject& class_object, std::string_view name, std::size_t depth) {
    // The name is lower-cased so "Base" and "base" share one cache entry. The key is the class
    // where the search starts, not the class that declares the property.
    PropertyLookup key{object_id(class_object), base::ascii_lower(name)};
    if (const auto it = property_lookups.find(key); it != property_lookups.end())
        return it->second;
    // This check comes before any package is read, so a call that starts at the limit fails at
    // once. CallDepth failures are never cached.
    if (depth >= max_chain_depth) return fail(dispatch::CallDepth{});

    ResolvedObject current = class_object;
    for (;;) {
        std::optional<ObjectId> found;
        for_each_declared_property(current, [&](std::size_t index, const package::Export& entry) {
            // The comparison uses the caller's original name, ignoring ASCII case.
            if (!base::ascii_iequals(current.package->summary.export_name(entry), name))
                return false;
            // The identity names the declaring package and export index, which may belong to an
            // ancestor rather than the starting class.
            found = ObjectId{current.package->name(), index};
            return true;
        });
        if (found) {
            property_lookups.emplace(std::move(key), found);
            return found;
        }
        // The parent comes from the decoded script's super_field. Resolving it may load another
        // package through the store.
        const auto decoded = QUORVEL_TRY(script(current));
        auto parent = QUORVEL_TRY(lift(store.resolve(current.package, decoded->super_field)));
        // Reaching the root without a match caches a miss, so later lookups of the same name
        // return nullopt without walking again.
        if (!parent) {
            property_lookups.emplace(std::move(key), std::nullopt);
            return std::nullopt;
        }
        // A chain this long is broken or cyclic: stop rather than walk it forever.
        if (depth + 1 >= max_chain_depth) return fail(dispatch::CallDepth{});
        current = std::move(*parent);
        ++depth;
    }
}

// A value set on the instance wins. Otherwise the property's zero default is used. The result is
// nullopt when no class in the chain declares the name.
std::expected<std::optional<StoredValue>, DispatchError> ScriptRuntime::instance_property(
    const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name) {
    const auto property = QUORVEL_TRY(find_property(class_object, name));
    if (!property) return std::nullopt;
    if (const auto it = properties.find(*property); it != properties.end()) return it->second;
    return default_field_value(*property);
}

// The zero is built in frame form and converted with stored_value in the property's own package
// context. Only the zero itself is cached, not this stored result.
std::expected<std::optional<StoredValue>, DispatchError> ScriptRuntime::default_field_value(
    const ObjectId& property) {
    const ResolvedObject resolved = QUORVEL_TRY(resolve_object(property));
    auto zero = QUORVEL_TRY(zero_field_value(resolved));
    if (!zero) return std::nullopt;
    return QUORVEL_TRY(stored_value(resolved, *zero));
}

// Misses are cached too. An unlisted property class gives nullopt, and so does a StructProperty
// whose struct type is absent or does not resolve.
std::expected<std::optional<Value>, DispatchError> ScriptRuntime::zero_field_value(
    const ResolvedObject& property) {
    ObjectId id = object_id(property);
    if (const auto it = zero_values.find(id); it != zero_values.end()) return it->second;

    const auto metadata = QUORVEL_TRY(property_metadata(property));
    const std::string_view class_name = export_class(property);
    std::optional<Value> scalar;
    if (class_name == "IntProperty") {
        scalar = Value::integer(0);
    } else if (class_name == "FloatProperty") {
        scalar = Value::floating(0);
    } else if (class_name == "BoolProperty") {
        scalar = Value::boolean(false);
    } else if (class_name == "ByteProperty") {
        scalar = Value::byte(0);
    } else if (class_name == "NameProperty") {
        // The default is name text rather than a table index, so stored_value keeps it as text.
        scalar = Value::name_text("None");
    } else if (class_name == "StrProperty" || class_name == "StringProperty") {
        scalar = Value::string("");
    } else if (class_name == "ObjectProperty" || class_name == "ClassProperty") {
        // Handle 0 is the null object, and stored_value turns it into an empty object reference.
        scalar = Value::object(0);
    } else if (class_name == "ArrayProperty") {
        scalar = Value::array({});
    } else if (class_name == "StructProperty" && metadata.struct_type) {
        const auto structure =
            QUORVEL_TRY(lift(store.resolve(property.package, *metadata.struct_type)));
        if (structure) {
            // Only Vector and Rotator get typed zeros. Any other struct starts as an empty
            // structure.
            const std::string_view struct_name = export_name(*structure);
            if (struct_name == "Vector")
                scalar = Value::vector(0, 0, 0);
            else if (struct_name == "Rotator")
                scalar = Value::rotator(0, 0, 0);
            else
                scalar = Value::structure({});
        }
    }
    if (!scalar) {
        zero_values.emplace(std::move(id), std::nullopt);
        return std::nullopt;
    }

    // Dimension 1 gives the scalar itself, and dimension 3 on an IntProperty gives an array of
    // three integer zeros. Zero, a negative value or one above max_fixed_array_dimension fails,
    // and that failure is not cached.
    const std::int32_t dimension = metadata.array_dimension;
    if (dimension <= 0 || dimension > max_fixed_array_dimension)
        return fail(dispatch::InvalidArrayDimension{property.export_index, dimension});
    Value zero = dimension == 1
                     ? std::move(*scalar)
                     : Value::array(runtime::ValueArray(static_cast<std::size_t>(dimension),
                                                        *scalar));
    zero_values.emplace(std::move(id), zero);
    return zero;
}

// Object ids get their handle through object_handle, which may issue a new handle and fails once
// the object limit is reached. Arrays are converted item by item, and the first failing item fails
// the whole array.
std::expected<Value, DispatchError> ScriptRuntime::frame_value(const StoredValue& value) {
    if (const auto* v = value.get_if<Value>()) return *v;
    if (const auto* items = value.get_if<StoredArray>()) {
        runtime::ValueArray out;
        for (const auto& item : *items) out.push_back(QUORVEL_TRY(frame_value(item)));
        return Value::array(std::move(out));
    }
    if (const auto* name = value.get_if<StoredValue::Name>()) return Value::name_text(name->text);
    if (const auto* object = value.get_if<StoredValue::Object>()) {
        if (!object->id) return Value::object(0);
        return Value::object(QUORVEL_TRY(object_handle(*object->id)));
    }
    if (const auto* unresolved = value.get_if<StoredValue::UnresolvedObject>())
        return fail(dispatch::UnresolvedObject{unresolved->message});
    // Whatever kind is left, SelfObject among them, becomes self_object_handle.
    return Value::object(self_object_handle);
}

// Name indices are read from the context package's name table, so the same index can mean
// different names in different packages.
std::expected<StoredValue, DispatchError> ScriptRuntime::stored_value(
    const ResolvedObject& context, const Value& value) const {
    switch (value.kind()) {
    case ValueKind::Name: {
        const auto index = value.get_if<ValueKind::Name>()->index;
        const auto& names = context.package->summary.names;
        if (index >= names.size())
            return fail(dispatch::MissingName{context.package->name(), fmt::format("#{}", index)});
        return StoredValue::name(names[index].name);
    }
    case ValueKind::NameText:
        return StoredValue::name(value.get_if<ValueKind::NameText>()->text);
    case ValueKind::Object: {
        const std::int32_t handle = value.get_if<ValueKind::Object>()->handle;
        // The self handle is tested before 0 and before the handle table, so it is never looked up
        // as an object.
        if (handle == self_object_handle) return StoredValue::SelfObject{};
        if (handle == 0) return StoredValue::object(std::nullopt);
        // Any other handle must be one issued by object_handle. Otherwise the call fails with
        // InvalidObjectHandle.
        return StoredValue::object(QUORVEL_TRY(object_for_handle(handle)));
    }
    case ValueKind::Array: {
        StoredArray out;
        for (const auto& item : *value.get_if<ValueKind::Array>())
            out.push_back(QUORVEL_TRY(stored_value(context, item)));
        return out;
    }
    default:
        // Every other kind is stored unchanged.
        return value;
    }
}

// The result is cached per package name and raw reference, including references that resolve to
// nothing. An invalid raw reference fails and is not cached.
std::expected<std::optional<ObjectId>, DispatchError> ScriptRuntime::resolve_reference(
    const ResolvedObject& context, std::int32_t reference) {
    ReferenceLookup key{context.package->name(), reference};
    if (const auto it = resolved_references.find(key); it != resolved_references.end())
        return it->second;
    const auto stored = package::ObjectReference::from_stored(reference);
    if (!stored)
        return fail(dispatch::UnresolvedObject{
            fmt::format("object reference {} is invalid", reference)});
    const auto resolved = QUORVEL_TRY(lift(store.resolve(context.package, *stored)));
    std::optional<ObjectId> answer;
    if (resolved) answer = object_id(*resolved);
    resolved_references.emplace(std::move(key), answer);
    return answer;
}

// The result is nullopt when the property names no enum type or that type does not resolve.
// Otherwise the names are read from the enum's export.
std::expected<std::optional<std::vector<std::string>>, DispatchError> ScriptRuntime::enum_names(
    const ResolvedObject& property) {
    const auto metadata = QUORVEL_TRY(property_metadata(property));
    if (!metadata.enum_type) return std::nullopt;
    const auto enumeration = QUORVEL_TRY(lift(store.resolve(property.package, *metadata.enum_type)));
    if (!enumeration) return std::nullopt;
    return QUORVEL_TRY(
        lift(script::enum_names(*enumeration->package, enumeration->export_index)));
}

// Lists declared properties whose flags share any bit with mask, from the class up through its
// parents. A name enters seen before the flag test, so a subclass property hides a same-named
// parent property even when the subclass property does not match the mask.
std::expected<std::vector<ClassProperty>, DispatchError>
ScriptRuntime::class_properties_with_flags(const ResolvedObject& class_object, std::uint32_t mask) {
    std::vector<ClassProperty> out;
    std::unordered_set<std::string> seen;
    std::optional<ResolvedObject> current = class_object;
    // A longer chain is broken; the listing simply ends after the 64th class.
    for (std::size_t visited = 0; current && visited < max_chain_depth; ++visited) {
        // The class is decoded before its properties are visited, so super_field is ready for the
        // step to the parent.
        const auto decoded = QUORVEL_TRY(script(*current));
        std::optional<DispatchError> failure;
        for_each_declared_property(*current, [&](std::size_t index, const package::Export& entry) {
            const std::string_view name = current->package->summary.export_name(entry);
            if (!seen.insert(base::ascii_lower(name)).second) return false;
            auto metadata = property_metadata(ResolvedObject{current->package, index});
            // Returning true stops the visit, and the stored failure is returned once the visit
            // ends.
            if (!metadata) {
                failure = std::move(metadata.error());
                return true;
            }
            if ((metadata->property_flags & mask) != 0)
                out.push_back(ClassProperty{std::string{name}, object_id(*current),
                                            ObjectId{current->package->name(), index},
                                            std::move(*metadata)});
            return false;
        });
        if (failure) return std::unexpected(std::move(*failure));
        // A parent that does not resolve ends the loop, and the listing gathered so far is
        // returned.
        current = QUORVEL_TRY(lift(store.resolve(current->package, decoded->super_field)));
    }
    return out;
}

}  // namespace quorvel::world

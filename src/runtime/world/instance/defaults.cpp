/*
 * Builds the property values of classes and object instances from their serialized tagged property
 * streams. load_class_defaults merges defaults down the superclass chain: the parent first, then
 * the class's own stream and its config. It caches the result per class. load_object_instance
 * starts from those defaults and lays the object's own stream over them. apply_properties decodes
 * each tag by kind, while untagged struct and array bodies are read field by field through
 * struct_value and inline_value. Those two share the m_inline_values_left budget, which is reset
 * at each top-level read and limits how many values one property may hold.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

using detail::export_class;
using detail::export_name;
using detail::property_metadata;
using runtime::Value;

// Tag types of a property stream.
enum class Tag : std::uint8_t {
    // Numbered from 1 in the order listed; apply_properties skips any kind not in this list.
    Byte = 1, Int, Bool, Float, Object, Name, String, Class, Array, Struct, Vector, Rotator, Str,
};

// Reads X, Y and Z as three f32 values, in that order.
std::expected<Value, DispatchError> read_vector(package::ObjectReader& in) {
    const float x = QUORVEL_TRY(lift(in.read_f32()));
    const float y = QUORVEL_TRY(lift(in.read_f32()));
    const float z = QUORVEL_TRY(lift(in.read_f32()));
    return Value::vector(x, y, z);
}

// Reads Pitch, Yaw and Roll as three i32 values, in that order.
std::expected<Value, DispatchError> read_rotator(package::ObjectReader& in) {
    const std::int32_t pitch = QUORVEL_TRY(lift(in.read_i32()));
    const std::int32_t yaw = QUORVEL_TRY(lift(in.read_i32()));
    const std::int32_t roll = QUORVEL_TRY(lift(in.read_i32()));
    return Value::rotator(pitch, yaw, roll);
}

}  // namespace

// Returns a copy of the class's default property map. The parent's defaults are loaded and copied
// first, then the class's own serialized defaults and its config defaults overwrite them, so the
// nearest class wins. Results are cached by object id only on success, so a failed class is tried
// again on the next call.
std::expected<PropertyMap, DispatchError> ScriptRuntime::load_class_defaults(
    const ResolvedObject& class_object, std::size_t depth) {
    // Also what stops a class that is its own ancestor.
    if (depth >= max_chain_depth) return fail(dispatch::CallDepth{});
    ObjectId id = object_id(class_object);
    if (const auto it = class_defaults.find(id); it != class_defaults.end()) return it->second;

    auto defaults = QUORVEL_TRY(
        lift(script::class_defaults_reader(*class_object.package, class_object.export_index)));
    const auto parent =
        QUORVEL_TRY(lift(store.resolve(class_object.package, defaults.script.super_field)));
    PropertyMap properties;
    if (parent) properties = QUORVEL_TRY(load_class_defaults(*parent, depth + 1));
    // The class is both the lookup class and the context, so references in its stream resolve
    // against the class's own package.
    QUORVEL_TRY(apply_properties(class_object, class_object, defaults.reader, properties));
    // Config values are applied after the serialized defaults and so override them.
    QUORVEL_TRY(apply_config_defaults(class_object, properties));
    class_defaults.emplace(std::move(id), properties);
    return properties;
}

// Loads an object export. Its class defaults come first, then the object's own tagged properties
// override them. The object's stack data is read past before the tag stream, so the reader starts
// at the first tag.
std::expected<std::pair<ResolvedObject, PropertyMap>, DispatchError>
ScriptRuntime::load_object_instance(const ResolvedObject& object) {
    const auto& summary = object.package->summary;
    if (object.export_index >= summary.exports.size())
        return fail(dispatch::Package{package::Error{package::InvalidExportIndex{
            object.package->name(), object.export_index, summary.exports.size()}}});
    const auto& entry = summary.exports[object.export_index];
    auto class_object = QUORVEL_TRY(lift(store.resolve(object.package, entry.class_ref)));
    if (!class_object)
        return fail(dispatch::UnresolvedObject{
            fmt::format("object export {} has no class", object.export_index)});
    PropertyMap properties = QUORVEL_TRY(load_class_defaults(*class_object));
    auto reader = QUORVEL_TRY(lift(object.package->export_reader(object.export_index)));
    QUORVEL_TRY(lift(reader.read_object_stack(entry.object_flags)));
    // Properties are looked up in the class chain, but references resolve against the object's
    // package, which may differ from the class's.
    QUORVEL_TRY(apply_properties(*class_object, object, reader, properties));
    return std::pair{std::move(*class_object), std::move(properties)};
}

// Reads tags until the stream ends and replaces map entries by property id. The caller passes a
// map that already holds the inherited values, so each tag read here overrides them.
std::expected<void, DispatchError> ScriptRuntime::apply_properties(
    const ResolvedObject& class_object, const ResolvedObject& context,
    package::ObjectReader& reader, PropertyMap& properties) {
    for (;;) {
        const auto tag = QUORVEL_TRY(lift(reader.next_property()));
        if (!tag) return {};
        const std::string_view tag_name = reader.tag_name(*tag);
        const auto property_id = QUORVEL_TRY(find_property(class_object, tag_name));
        if (!property_id) continue;  // a property no class of the chain declares
        const ResolvedObject property = QUORVEL_TRY(resolve_object(*property_id));
        auto in = reader.property_reader(*tag);

        StoredValue value;
        switch (static_cast<Tag>(tag->kind)) {
        case Tag::Byte:
            value = Value::byte(QUORVEL_TRY(lift(in.read_u8())));
            break;
        case Tag::Int:
            value = Value::integer(QUORVEL_TRY(lift(in.read_i32())));
            break;
        case Tag::Bool:
            // A bool's value travels in the tag itself, so the body is not read; a tag without one
            // gives false.
            value = Value::boolean(tag->bool_value.value_or(false));
            break;
        case Tag::Float:
            value = Value::floating(QUORVEL_TRY(lift(in.read_f32())));
            break;
        case Tag::Object:
        case Tag::Class: {
            const auto reference = QUORVEL_TRY(lift(in.read_object_reference()));
            // A reference that does not resolve keeps its message: reading it fails later,
            // where it is used, and the other properties still load.
            auto resolved = store.resolve(context.package, reference);
            if (!resolved)
                value = StoredValue::UnresolvedObject{resolved.error().message()};
            else if (!*resolved)
                value = StoredValue::object(std::nullopt);
            else
                value = StoredValue::object(object_id(**resolved));
            break;
        }
        case Tag::Name:
            value = StoredValue::name(
                std::string{QUORVEL_TRY(lift(in.read_name("runtime name property")))});
            break;
        case Tag::String:
        case Tag::Str:
            value = Value::string(QUORVEL_TRY(lift(in.read_string())));
            break;
        case Tag::Array: {
            // A negative count, or one larger than the bytes left in the body, fails before any
            // element is read.
            const std::int32_t count = QUORVEL_TRY(lift(in.read_compact_index()));
            if (count < 0 || static_cast<std::size_t>(count) > in.remaining())
                return fail(dispatch::InvalidDynamicArrayLength{
                    std::string{export_name(property)}, count, in.remaining()});
            const auto metadata = QUORVEL_TRY(property_metadata(property));
            const auto missing_inner = [&] {
                return fail(dispatch::MissingArrayInner{std::string{export_name(property)}});
            };
            if (!metadata.inner) return missing_inner();
            const auto inner = QUORVEL_TRY(lift(store.resolve(property.package, *metadata.inner)));
            if (!inner) return missing_inner();
            const auto inner_metadata = QUORVEL_TRY(property_metadata(*inner));
            StoredArray elements;
            m_inline_values_left = max_inline_values;  // one budget for the whole array
            // Elements are decoded with the inner property's type and then converted to stored
            // form. The first failure ends the whole tag stream with its error.
            for (std::int32_t i = 0; i < count; ++i) {
                const Value element = QUORVEL_TRY(
                    inline_value(context, *inner, inner_metadata.struct_type, in, 0));
                elements.push_back(QUORVEL_TRY(stored_value(context, element)));
            }
            value = std::move(elements);
            break;
        }
        case Tag::Struct: {
            // The tag may name its struct type. Vector and Rotator are read directly; any other
            // struct, or a tag with no name, falls back to the property's metadata.
            const auto struct_name = tag->struct_name
                                         ? reader.summary().name(*tag->struct_name)
                                         : std::nullopt;
            if (struct_name == "Vector") {
                value = QUORVEL_TRY(read_vector(in));
                break;
            }
            if (struct_name == "Rotator") {
                value = QUORVEL_TRY(read_rotator(in));
                break;
            }
            const auto metadata = QUORVEL_TRY(property_metadata(property));
            const auto missing = [&] {
                return fail(dispatch::MissingStructType{std::string{export_name(property)}});
            };
            if (!metadata.struct_type) return missing();
            const auto structure =
                QUORVEL_TRY(lift(store.resolve(property.package, *metadata.struct_type)));
            if (!structure) return missing();
            // The budget is reset for each struct tag, as it is for each array tag above.
            m_inline_values_left = max_inline_values;
            value = QUORVEL_TRY(struct_value(context, *structure, in, 0));
            break;
        }
        case Tag::Vector:
            value = QUORVEL_TRY(read_vector(in));
            break;
        case Tag::Rotator:
            value = QUORVEL_TRY(read_rotator(in));
            break;
        default:
            continue;  // maps and fixed-array tags carry nothing the world keeps
        }

        // A fixed-size array property (dimension above 1) gets one tag per element, told apart by
        // array_index. The first tag creates the slot from the property's zero value, which must
        // be a StoredArray. Later tags, and inherited defaults already in the map, are updated one
        // element at a time: with dimension 4 and index 2, only element 2 changes.
        const auto metadata = QUORVEL_TRY(property_metadata(property));
        const auto zero = QUORVEL_TRY(zero_field_value(property));
        if (metadata.array_dimension <= 1) {
            properties.insert_or_assign(*property_id, std::move(value));
            continue;
        }
        // A tag without an index targets element 0.
        const std::size_t index = tag->array_index.value_or(0);
        auto slot = properties.find(*property_id);
        if (slot == properties.end()) {
            auto stored_zero = QUORVEL_TRY(stored_value(context, zero.value_or(Value{})));
            slot = properties.emplace(*property_id, std::move(stored_zero)).first;
        }
        auto* elements = slot->second.get_if<StoredArray>();
        if (!elements) return fail(dispatch::InvalidArrayProperty{std::string{tag_name}});
        if (index >= elements->size())
            return fail(dispatch::ArrayPropertyIndex{std::string{tag_name}, index,
                                                     elements->size()});
        (*elements)[index] = std::move(value);
    }
}

// Entry point for reading an untagged struct body. Only a call at depth 0 resets the inline-value
// budget, so nested calls share the budget of the outermost read.
std::expected<Value, DispatchError> ScriptRuntime::read_struct_value(
    const ResolvedObject& context, const ResolvedObject& structure, package::ObjectReader& reader,
    std::size_t depth) {
    if (depth == 0) m_inline_values_left = max_inline_values;
    return struct_value(context, structure, reader, depth);
}

// Same budget rule as read_struct_value, for one untagged value of the given property type.
std::expected<Value, DispatchError> ScriptRuntime::read_inline_property(
    const ResolvedObject& context, const ResolvedObject& property,
    std::optional<package::ObjectReference> struct_type, package::ObjectReader& reader,
    std::size_t depth) {
    if (depth == 0) m_inline_values_left = max_inline_values;
    return inline_value(context, property, struct_type, reader, depth);
}

// Reads a struct body in declaration order. The parent struct's fields come first, from the same
// reader, then this struct's own fields, following each field's next_field link from children.
// Members are keyed by export name, and a field with the same name as an inherited one replaces
// it. A parent adds one to depth and a nested struct field adds two, through inline_value;
// max_chain_depth limits both and also stops a struct that is its own parent.
std::expected<Value, DispatchError> ScriptRuntime::struct_value(
    const ResolvedObject& context, const ResolvedObject& structure, package::ObjectReader& reader,
    std::size_t depth) {
    if (depth >= max_chain_depth) return fail(dispatch::CallDepth{});
    const auto decoded = QUORVEL_TRY(script(structure));
    runtime::ValueStruct members;
    const auto parent = QUORVEL_TRY(lift(store.resolve(structure.package, decoded->super_field)));
    if (parent) {
        Value inherited = QUORVEL_TRY(struct_value(context, *parent, reader, depth + 1));
        if (auto* fields = inherited.get_if<runtime::ValueKind::Struct>())
            members = std::move(*fields);
    }

    auto next = QUORVEL_TRY(lift(store.resolve(structure.package, decoded->children)));
    // Each field of a chain is a distinct export, so a walk longer than the package's export
    // table has met a cycle.
    const std::size_t limit = structure.package->summary.exports.size();
    for (std::size_t steps = 0; next; ++steps) {
        if (steps > limit) return fail(dispatch::CallDepth{});
        const ResolvedObject field = std::move(*next);
        package::ObjectReference next_field;
        // Chain entries whose class does not end in Property read nothing from the body; only
        // their header is decoded, to reach the next link.
        if (!export_class(field).ends_with("Property")) {
            const auto header = QUORVEL_TRY(
                lift(script::FieldMetadata::decode(*field.package, field.export_index)));
            next_field = header.next_field;
        } else {
            const auto metadata = QUORVEL_TRY(property_metadata(field));
            next_field = metadata.field.next_field;
            const std::int32_t dimension = metadata.array_dimension;
            // A dimension outside 1 to max_fixed_array_dimension fails before any element is read.
            if (dimension <= 0 || dimension > max_fixed_array_dimension)
                return fail(dispatch::InvalidArrayDimension{field.export_index, dimension});
            Value member;
            // A dimension of 1 stores the plain value. A larger dimension stores an array of that
            // many values, read back to back.
            if (dimension == 1) {
                member = QUORVEL_TRY(
                    inline_value(context, field, metadata.struct_type, reader, depth + 1));
            } else {
                runtime::ValueArray elements;
                for (std::int32_t i = 0; i < dimension; ++i)
                    elements.push_back(QUORVEL_TRY(
                        inline_value(context, field, metadata.struct_type, reader, depth + 1)));
                member = Value::array(std::move(elements));
            }
            members.insert_or_assign(std::string{export_name(field)}, std::move(member));
        }
        next = QUORVEL_TRY(lift(store.resolve(field.package, next_field)));
    }
    return Value::structure(std::move(members));
}

// Reads one untagged value according to the property's class name and charges one unit of the
// shared budget per call, so a struct counts once for itself and once per field. When the budget
// is zero the read fails instead of going on.
std::expected<Value, DispatchError> ScriptRuntime::inline_value(
    const ResolvedObject& context, const ResolvedObject& property,
    std::optional<package::ObjectReference> struct_type, package::ObjectReader& reader,
    std::size_t depth) {
    if (m_inline_values_left == 0)
        return fail(dispatch::UnresolvedObject{fmt::format(
            "value of `{}` holds more than {} values", export_name(property), max_inline_values)});
    --m_inline_values_left;

    const std::string_view class_name = export_class(property);
    if (class_name == "IntProperty") return Value::integer(QUORVEL_TRY(lift(reader.read_i32())));
    if (class_name == "FloatProperty") return Value::floating(QUORVEL_TRY(lift(reader.read_f32())));
    if (class_name == "ByteProperty") return Value::byte(QUORVEL_TRY(lift(reader.read_u8())));
    // A bool takes one byte, and any nonzero value is true.
    if (class_name == "BoolProperty") return Value::boolean(QUORVEL_TRY(lift(reader.read_u8())) != 0);
    if (class_name == "NameProperty")
        return Value::name_text(
            std::string{QUORVEL_TRY(lift(reader.read_name("runtime struct name property")))});
    if (class_name == "StrProperty" || class_name == "StringProperty")
        return Value::string(QUORVEL_TRY(lift(reader.read_string())));
    if (class_name == "ObjectProperty" || class_name == "ClassProperty") {
        const auto reference = QUORVEL_TRY(lift(reader.read_object_reference()));
        // Unlike in apply_properties, a reference that fails to resolve fails the read; one that
        // resolves to nothing becomes object handle 0.
        const auto resolved = QUORVEL_TRY(lift(store.resolve(context.package, reference)));
        if (!resolved) return Value::object(0);
        return Value::object(QUORVEL_TRY(object_handle(object_id(*resolved))));
    }
    if (class_name == "StructProperty") {
        const auto missing = [&] {
            return fail(dispatch::MissingStructType{std::string{export_name(property)}});
        };
        if (!struct_type) return missing();
        const auto structure = QUORVEL_TRY(lift(store.resolve(property.package, *struct_type)));
        if (!structure) return missing();
        const std::string_view name = export_name(*structure);
        // Vector and Rotator are read as three raw numbers, without walking their fields or
        // charging the budget for them.
        if (name == "Vector") return read_vector(reader);
        if (name == "Rotator") return read_rotator(reader);
        return struct_value(context, *structure, reader, depth + 1);
    }
    return fail(dispatch::UnsupportedStructField{std::string{export_name(property)},
                                                 std::string{class_name}});
}

}  // namespace quorvel::world

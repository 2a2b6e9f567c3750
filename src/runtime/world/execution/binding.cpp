/*
 * Prepares a runtime::Frame before a script function runs, by scanning the function's bytecode for
 * tokens that name variables and filling the frame's maps. These are the struct member selectors,
 * the class default values, the argument locals and the starting zero values. Struct members,
 * parameters and zero values are each worked out once per function and kept by ObjectId in a
 * ScriptRuntime cache of shared_ptr-to-const. Later calls only copy the cached entries into the
 * frame, while default values are looked up again on every call. for_each_reference is the scanner
 * all four share. bind_frame_arguments runs bind_frame_zero_values last, so zero values never
 * replace arguments.
 */
#include "runtime/world/script_runtime.h"

#include <cstring>
#include <unordered_set>

#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

using runtime::StructMember;
using runtime::Value;

// The opcode bytes the binders scan for. In the code, each of these bytes is followed by a
// four-byte object reference.
constexpr std::uint8_t local_variable_token = 0x00;
constexpr std::uint8_t instance_variable_token = 0x01;
constexpr std::uint8_t default_variable_token = 0x02;
constexpr std::uint8_t struct_member_token = 0x36;

// Property flag bits. A field is a parameter only when parameter_flag is set and return_flag is
// not, and out_flag marks a parameter whose value the call hands back.
constexpr std::uint32_t parameter_flag = 0x80;
constexpr std::uint32_t out_flag = 0x100;
constexpr std::uint32_t return_flag = 0x400;

// Calls `visit(reference)` for every token with `opcode`, in table order, with the four-byte
// reference that follows its byte; a token whose operand would run past the code is passed
// over. Stops at the first failure `visit` returns.
template <typename Visit>
std::expected<void, DispatchError> for_each_reference(const script::Bytecode& bytecode,
                                                      std::uint8_t opcode, Visit&& visit) {
    const auto& code = bytecode.code;
    for (const auto& token : bytecode.tokens) {
        if (token.opcode != opcode) continue;
        // The opcode byte and four operand bytes must all lie inside the code. With 10 code bytes,
        // offset 5 leaves 10-5-1=4 bytes and is read, while offset 6 leaves 3 and is skipped. The
        // first test keeps the unsigned subtraction from wrapping.
        if (token.offset >= code.size() || code.size() - token.offset - 1 < 4) continue;
        std::int32_t reference = 0;
        // memcpy reads the operand without any alignment demand, in host byte order.
        std::memcpy(&reference, code.data() + token.offset + 1, 4);
        // QUORVEL_TRY returns the visitor's first failure at once, so later tokens are not
        // visited.
        QUORVEL_TRY(visit(reference));
    }
    return {};
}

// The member selector of a structure member by the structure's and member's exact names;
// none for a member that needs a zero value it does not have.
std::optional<StructMember> fixed_selector(std::string_view structure, std::string_view member) {
    // The names are compared exactly and case matters. These six members map to fixed selector
    // kinds and need no zero value.
    if (structure == "Vector") {
        if (member == "X") return StructMember{StructMember::Kind::X};
        if (member == "Y") return StructMember{StructMember::Kind::Y};
        if (member == "Z") return StructMember{StructMember::Kind::Z};
    } else if (structure == "Rotator") {
        if (member == "Pitch") return StructMember{StructMember::Kind::Pitch};
        if (member == "Yaw") return StructMember{StructMember::Kind::Yaw};
        if (member == "Roll") return StructMember{StructMember::Kind::Roll};
    }
    // Any other structure or member goes to the named-selector path of bind_struct_members.
    return std::nullopt;
}

}  // namespace

std::expected<void, DispatchError> ScriptRuntime::bind_struct_members(
    const ResolvedObject& function, const script::Bytecode& bytecode, runtime::Frame& frame) {
    ObjectId id = object_id(function);
    auto cached = struct_member_bindings.find(id);
    // On a cache miss the selector list is built once for this function; every later call reuses
    // it.
    if (cached == struct_member_bindings.end()) {
        std::vector<std::pair<std::int32_t, StructMember>> list;
        std::unordered_set<std::int32_t> seen;
        QUORVEL_TRY(for_each_reference(
            bytecode, struct_member_token,
            [&](std::int32_t reference) -> std::expected<void, DispatchError> {
                // A reference that appears more than once in the code is bound once; insert
                // reports false for the repeats.
                if (!seen.insert(reference).second) return {};
                const auto stored = package::ObjectReference::from_stored(reference);
                // A reference that does not decode to a stored object reference is skipped, not
                // treated as a failure. The same holds for an unresolved member, an export index
                // outside its package's table, or an outer that is none or has no name.
                if (!stored) return {};
                const auto member = QUORVEL_TRY(lift(store.resolve(function.package, *stored)));
                if (!member) return {};
                const auto& summary = member->package->summary;
                if (member->export_index >= summary.exports.size()) return {};
                // The structure name is the name of the object that the member's export lists as
                // its package.
                const auto outer = summary.exports[member->export_index].package;
                const auto structure_name = summary.object_name(outer);
                if (outer.is_none() || !structure_name) return {};
                const std::string_view member_name = detail::export_name(*member);
                if (auto selector = fixed_selector(*structure_name, member_name)) {
                    list.emplace_back(reference, std::move(*selector));
                    return {};
                }
                // A member with no fixed selector is bound by name together with its type's zero
                // value. When no zero value exists the member stays unbound, with no failure.
                auto zero = QUORVEL_TRY(zero_field_value(*member));
                if (!zero) return {};
                list.emplace_back(reference,
                                  StructMember::named(std::string{member_name}, std::move(*zero)));
                return {};
            }));
        // The list is frozen as shared const, and emplace's iterator points at it for the copy
        // step below.
        cached = struct_member_bindings
                     .emplace(std::move(id), std::make_shared<const decltype(list)>(std::move(list)))
                     .first;
    }
    // insert_or_assign lets the cached selectors replace any entry the frame already had for the
    // same reference.
    for (const auto& [reference, selector] : *cached->second)
        frame.struct_members.insert_or_assign(reference, selector);
    return {};
}

std::expected<void, DispatchError> ScriptRuntime::bind_frame_defaults(
    const ResolvedObject& class_object, const ResolvedObject& function,
    const script::Bytecode& bytecode, runtime::Frame& frame) {
    // Class defaults are loaded on first use and the lookup is then repeated, to get the entry
    // that load_class_defaults filled in.
    auto defaults = class_defaults.find(object_id(class_object));
    if (defaults == class_defaults.end()) {
        QUORVEL_TRY(load_class_defaults(class_object, 0));
        defaults = class_defaults.find(object_id(class_object));
    }
    // Nothing here is cached per function, so every call turns the class's stored defaults into
    // frame values afresh.
    return for_each_reference(
        bytecode, default_variable_token,
        [&](std::int32_t reference) -> std::expected<void, DispatchError> {
            const auto property = QUORVEL_TRY(resolve_reference(function, reference));
            if (!property) return {};
            Value value;
            const auto& map = defaults->second;
            // A property with a stored default takes that value through frame_value. Otherwise it
            // gets its type's zero value, or an empty Value when there is none.
            if (const auto it = map.find(*property); it != map.end()) {
                value = QUORVEL_TRY(frame_value(it->second));
            } else {
                const auto resolved = QUORVEL_TRY(resolve_object(*property));
                value = QUORVEL_TRY(zero_field_value(resolved)).value_or(Value{});
            }
            frame.default_values.insert_or_assign(reference, std::move(value));
            return {};
        });
}

std::expected<std::shared_ptr<const ParameterList>, DispatchError>
ScriptRuntime::bind_frame_arguments(const ResolvedObject& function,
                                    const script::ScriptExport& script,
                                    std::span<const Value> arguments, runtime::Frame& frame) {
    ObjectId id = object_id(function);
    auto cached = parameter_bindings.find(id);
    if (cached == parameter_bindings.end()) {
        // The parameters in chain order: the position of each is its argument position.
        std::vector<std::pair<ObjectId, bool>> parameters;
        // The parameters are found by walking the function's field chain from script.children
        // along each field's next_field.
        auto next = script.children;
        for (std::size_t visited = 0; !next.is_none(); ++visited) {
            // visited counts the links taken. A chain longer than max_chain_depth fails with
            // CallDepth instead of looping on a cyclic chain.
            if (visited >= max_chain_depth) return fail(dispatch::CallDepth{});
            const auto field = QUORVEL_TRY(lift(store.resolve(function.package, next)));
            // An unresolved link ends the chain quietly, keeping the parameters found so far.
            if (!field) break;
            const std::string_view field_class = detail::export_class(*field);
            // Only fields whose class name ends in "Property" have property metadata to read. Any
            // other field is decoded just far enough to find its next_field.
            if (field_class.ends_with("Property")) {
                const auto metadata = QUORVEL_TRY(detail::property_metadata(*field));
                // For example, flags 0x180 (parameter and out) mask to 0x80 and count as a
                // parameter with out set. Flags 0x480 (parameter and return) mask to 0x480 and are
                // left out, so the return value takes no argument position.
                if ((metadata.property_flags & (parameter_flag | return_flag)) == parameter_flag)
                    parameters.emplace_back(object_id(*field),
                                            (metadata.property_flags & out_flag) != 0);
                next = metadata.field.next_field;
            } else {
                const auto header = QUORVEL_TRY(
                    lift(script::FieldMetadata::decode(*field->package, field->export_index)));
                next = header.next_field;
            }
        }
        // Each reference in the code is mapped to the argument position of the parameter it names.
        ParameterList list;
        QUORVEL_TRY(for_each_reference(
            script.bytecode, local_variable_token,
            [&](std::int32_t reference) -> std::expected<void, DispatchError> {
                const auto local = QUORVEL_TRY(resolve_reference(function, reference));
                if (!local) return {};
                // The position is the parameter's index in chain order; a local that is no
                // parameter matches nothing and is skipped.
                for (std::size_t i = 0; i < parameters.size(); ++i)
                    if (parameters[i].first == *local) {
                        list.push_back({reference, static_cast<std::uint32_t>(i),
                                        parameters[i].second});
                        break;
                    }
                return {};
            }));
        cached = parameter_bindings
                     .emplace(std::move(id), std::make_shared<const ParameterList>(std::move(list)))
                     .first;
    }
    const std::shared_ptr<const ParameterList> list = cached->second;
    // A parameter whose position lies past the given arguments gets no local here. For example, a
    // call with 2 arguments to a function with 3 parameters leaves the third to the zero values
    // bound next.
    for (const auto& entry : *list)
        if (entry.position < arguments.size())
            frame.locals.insert_or_assign(entry.local, arguments[entry.position]);
    // This runs after the arguments are placed, and zero values use try_emplace, so every argument
    // local keeps its passed value.
    QUORVEL_TRY(bind_frame_zero_values(function, script.bytecode, frame));
    // The cached list is returned so the caller has each parameter's local, position and out flag.
    return list;
}

std::expected<void, DispatchError> ScriptRuntime::bind_frame_zero_values(
    const ResolvedObject& function, const script::Bytecode& bytecode, runtime::Frame& frame) {
    ObjectId id = object_id(function);
    auto cached = frame_zero_values.find(id);
    // Both zero lists are built once per function and cached like the other bindings.
    if (cached == frame_zero_values.end()) {
        FrameZeroValues zeros;
        QUORVEL_TRY(for_each_reference(
            bytecode, local_variable_token,
            [&](std::int32_t reference) -> std::expected<void, DispatchError> {
                // Local zeros come from each local's own property type; a local whose type has no
                // zero value is left out.
                const auto local = QUORVEL_TRY(resolve_reference(function, reference));
                if (!local) return {};
                const auto property = QUORVEL_TRY(resolve_object(*local));
                auto zero = QUORVEL_TRY(zero_field_value(property));
                if (zero) zeros.local_zeros.emplace_back(reference, std::move(*zero));
                return {};
            }));
        // Local, instance and default variables are each checked for an inner type. When one is
        // found, that inner type's zero value is recorded as an element zero under the code's
        // reference.
        for (const std::uint8_t opcode :
             {local_variable_token, instance_variable_token, default_variable_token}) {
            QUORVEL_TRY(for_each_reference(
                bytecode, opcode, [&](std::int32_t reference) -> std::expected<void, DispatchError> {
                    const auto variable = QUORVEL_TRY(resolve_reference(function, reference));
                    if (!variable) return {};
                    const auto property = QUORVEL_TRY(resolve_object(*variable));
                    const auto metadata = QUORVEL_TRY(detail::property_metadata(property));
                    // A property with no inner type has no element zero, and the variable is
                    // skipped.
                    if (!metadata.inner) return {};
                    const auto inner =
                        QUORVEL_TRY(lift(store.resolve(property.package, *metadata.inner)));
                    if (!inner) return {};
                    auto zero = QUORVEL_TRY(zero_field_value(*inner));
                    if (zero) zeros.element_zeros.emplace_back(reference, std::move(*zero));
                    return {};
                }));
        }
        cached = frame_zero_values
                     .emplace(std::move(id), std::make_shared<const FrameZeroValues>(std::move(zeros)))
                     .first;
    }
    const std::shared_ptr<const FrameZeroValues> zeros = cached->second;
    // try_emplace keeps any local that is already set, such as an argument bound by
    // bind_frame_arguments.
    for (const auto& [reference, value] : zeros->local_zeros)
        frame.locals.try_emplace(reference, value);
    // Element zeros replace whatever the frame held for the same reference.
    for (const auto& [reference, value] : zeros->element_zeros)
        frame.zero_values.insert_or_assign(reference, value);
    return {};
}

}  // namespace quorvel::world

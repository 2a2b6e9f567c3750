/*
 * Implements ScriptRuntime's object casts and related conversions: the dynamic cast, the meta
 * cast, class ancestry tests, object-to-string, object reference values and DynamicLoadObject. A
 * class that a reference names but no package contains becomes a synthetic ObjectId. Its package
 * text is "<native-class:Name>" and its export index is native_class_index, and it is built by
 * native_class_token and read back by native_class_name. Casts of the host's player, console, menu
 * book and brellball page objects are decided by class-name text alone in host_cast_value.
 * class_is_a stores every answer by (class, target) in class_relations, so a repeated test skips
 * the walk through base classes.
 */
#include "runtime/world/execution/casts.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

constexpr std::string_view token_prefix = "<native-class:";

// `expected` names the kind a cast takes; both texts are static.
std::unexpected<DispatchError> type_error(std::string_view expected, const Value& value) {
    // The type mismatch becomes a runtime::Error and so lands in the Vm alternative through
    // DispatchError's implicit constructor.
    return fail(runtime::Error{runtime::Type{expected, value.kind_name()}});
}

// The handle of an object value; none for None and the none object.
std::optional<std::int32_t> object_handle_of(const Value& value) {
    // Handle 0 is the none object, and it counts as no handle, just as None does.
    if (const auto* object = value.get_if<ValueKind::Object>(); object && object->handle != 0)
        return object->handle;
    return std::nullopt;
}

// The name of the class a reference named but its package lacks, when resolving failed for
// just that reason.
std::optional<std::string> missing_class(const DispatchError& error) {
    // Only a Resolve failure of kind MissingObject counts, and only when its class name is
    // "class", compared without case.
    const auto* resolve = error.get_if<dispatch::Resolve>();
    if (!resolve) return std::nullopt;
    const auto* missing = resolve->source.get_if<package::resolve::MissingObject>();
    if (!missing || !base::ascii_iequals(missing->class_name, "class")) return std::nullopt;
    const auto dot = missing->path.rfind('.');
    // The name is the text after the last dot of the path: "Pkg.Thing" gives "Thing", and a path
    // with no dot is used whole.
    return dot == std::string::npos ? missing->path : missing->path.substr(dot + 1);
}

}  // namespace

ObjectId native_class_token(std::string_view class_name) {
    // For example, class name "Foo" gives package text "<native-class:Foo>" at export index
    // native_class_index.
    return ObjectId{std::make_shared<const std::string>(fmt::format("{}{}>", token_prefix,
                                                                    class_name)),
                    native_class_index};
}

std::optional<std::string> native_class_name(const ObjectId& id) {
    const std::string_view text = id.package_name();
    // The length test needs at least one character between the prefix and the closing '>', so
    // "<native-class:>" is rejected.
    if (id.export_index != native_class_index || !text.starts_with(token_prefix) ||
        text.size() <= token_prefix.size() + 1 || !text.ends_with('>'))
        return std::nullopt;
    // The prefix and the final '>' are removed: "<native-class:Foo>" gives "Foo".
    return std::string{text.substr(token_prefix.size(), text.size() - token_prefix.size() - 1)};
}

std::optional<Value> host_cast_value(const ObjectId& identity, std::string_view target_class,
                                     std::int32_t handle) {
    bool match = false;
    // The player matches "player" or "viewport". The console matches any class name ending in
    // "console", such as "WindowConsole". The book and the page each match one name. All
    // comparisons ignore case.
    if (identity == host_player_id())
        match = base::ascii_iequals(target_class, "player") ||
                base::ascii_iequals(target_class, "viewport");
    else if (identity == host_console_id())
        match = target_class.size() >= 7 &&
                base::ascii_iequals(target_class.substr(target_class.size() - 7), "console");
    else if (identity == host_menu_book_id())
        match = base::ascii_iequals(target_class, "febook");
    else if (identity == host_brellball_page_id())
        match = base::ascii_iequals(target_class, "febrellballpage");
    else
        return std::nullopt;
    // A host cast never fails: it yields the handle on a match, else the none object.
    return Value::object(match ? handle : 0);
}

std::expected<bool, DispatchError> ScriptRuntime::class_is_a(const ResolvedObject& class_object,
                                                             const ResolvedObject& target) {
    std::pair key{object_id(class_object), object_id(target)};
    if (const auto it = class_relations.find(key); it != class_relations.end()) return it->second;
    std::optional<ResolvedObject> current = class_object;
    bool answer = false;
    // compared counts the classes checked. Equality is tested before each step to a base class, so
    // class_is_a(C, C) is true, and running out of bases ends the walk with false.
    for (std::size_t compared = 1;; ++compared) {
        if (object_id(*current) == key.second) {
            answer = true;
            break;
        }
        current = QUORVEL_TRY(base_class(*current));
        if (!current) break;
        // A chain that is still going after max_chain_depth steps fails with CallDepth, so a
        // cyclic base chain cannot loop forever.
        if (compared == max_chain_depth) return fail(dispatch::CallDepth{});
    }
    // Both true and false answers are cached; a failed walk caches nothing.
    class_relations.emplace(std::move(key), answer);
    return answer;
}

std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::export_class_of(
    const ResolvedObject& object) {
    const auto& exports = object.package->summary.exports;
    if (object.export_index >= exports.size())
        return fail(dispatch::UnresolvedObject{
            fmt::format("export {} is missing", object.export_index)});
    const auto class_ref = exports[object.export_index].class_ref;
    // An export with no class reference has no class, and the dynamic cast then yields the none
    // object.
    if (class_ref.is_none()) return std::nullopt;
    return QUORVEL_TRY(lift(store.resolve(object.package, class_ref)));
}

std::expected<Value, DispatchError> ScriptRuntime::dynamic_cast_object(
    const ResolvedObject& running_class, const ResolvedObject& script,
    std::int32_t class_reference, Value value) {
    // Only None and object values may be cast; any other kind fails as a type error.
    if (!value.is_none() && value.kind() != ValueKind::Object) return type_error("object", value);
    const auto handle = object_handle_of(value);
    // Casting None or the none object yields the none object without resolving the target class.
    if (!handle) return Value::object(0);
    const std::int32_t h = *handle;

    // The failure is kept rather than passed up at once, so that a class missing from its package
    // can still be handled by name below.
    const auto target_id = resolve_reference(script, class_reference);
    if (!target_id) {
        const auto name = missing_class(target_id.error());
        if (!name) return std::unexpected(target_id.error());
        // A class the engine alone implements: only an object's own class name can match.
        if (h == self_object_handle) return Value::object(0);
        const ObjectId identity = QUORVEL_TRY(object_for_handle(h));
        if (auto host = host_cast_value(identity, *name, h)) return std::move(*host);
        // A registered actor never matches a class that exists only by name.
        if (actor_handles.contains(identity)) return Value::object(0);
        const auto object = QUORVEL_TRY(resolve_object(identity));
        const auto& exports = object.package->summary.exports;
        if (object.export_index >= exports.size()) return Value::object(0);
        const auto own_class = object.package->summary.class_name(exports[object.export_index]);
        // Any other object matches only when its export's class name equals the missing class
        // name, compared without case.
        return Value::object(own_class && base::ascii_iequals(*own_class, *name) ? h : 0);
    }
    // A reference that resolves to the null object fails here, unlike a None value being cast.
    if (!*target_id) return fail(dispatch::UnresolvedObject{"dynamic cast class is null"});
    const auto target = QUORVEL_TRY(resolve_object(**target_id));

    if (h == self_object_handle)
        return QUORVEL_TRY(class_is_a(running_class, target)) ? std::move(value) : Value::object(0);
    const ObjectId identity = QUORVEL_TRY(object_for_handle(h));
    if (auto host = host_cast_value(identity, detail::export_name(target), h))
        return std::move(*host);
    // An actor with a recorded class is cast by that class. An actor without one falls through to
    // its export's class.
    if (const auto actor = actor_handles.find(identity); actor != actor_handles.end()) {
        if (const auto class_id = actor_classes.find(actor->second);
            class_id != actor_classes.end()) {
            const auto actor_class = QUORVEL_TRY(resolve_object(class_id->second));
            return Value::object(QUORVEL_TRY(class_is_a(actor_class, target)) ? h : 0);
        }
    }
    const auto object = QUORVEL_TRY(resolve_object(identity));
    const auto own_class = QUORVEL_TRY(export_class_of(object));
    if (!own_class) return Value::object(0);
    return Value::object(QUORVEL_TRY(class_is_a(*own_class, target)) ? h : 0);
}

std::expected<Value, DispatchError> ScriptRuntime::meta_cast(const ResolvedObject& script,
                                                             std::int32_t class_reference,
                                                             Value value) {
    if (!value.is_none() && value.kind() != ValueKind::Object)
        return type_error("class object", value);
    const auto handle = object_handle_of(value);
    if (!handle) return Value::object(0);
    const auto target_id = QUORVEL_TRY(resolve_reference(script, class_reference));
    if (!target_id) return fail(dispatch::UnresolvedObject{"meta cast class is null"});
    const auto target = QUORVEL_TRY(resolve_object(*target_id));
    const auto object = QUORVEL_TRY(resolve_object(QUORVEL_TRY(object_for_handle(*handle))));
    const auto& exports = object.package->summary.exports;
    if (object.export_index >= exports.size())
        return fail(dispatch::UnresolvedObject{
            fmt::format("export {} is missing", object.export_index)});
    const auto& entry = exports[object.export_index];
    const auto class_name = object.package->summary.class_name(entry);
    // An object counts as a class when its export has no class reference or its class is named
    // "class", compared without case.
    const bool is_class =
        entry.class_ref.is_none() || (class_name && base::ascii_iequals(*class_name, "class"));
    if (!is_class) return Value::object(0);
    // The class object itself must descend from the target, not any instance of it.
    return Value::object(QUORVEL_TRY(class_is_a(object, target)) ? *handle : 0);
}

std::expected<Value, DispatchError> ScriptRuntime::object_to_string(ActorIndex actor,
                                                                    Value value) {
    if (!value.is_none() && value.kind() != ValueKind::Object) return type_error("object", value);
    const auto handle = object_handle_of(value);
    // None and the none object both give the text "None".
    if (!handle) return Value::string("None");
    ObjectId identity;
    // The running object's identity comes from the actor the code runs for, and an unknown actor
    // fails.
    if (*handle == self_object_handle) {
        const auto it = actor_ids.find(actor);
        if (it == actor_ids.end()) return fail(dispatch::UnregisteredActor{actor});
        identity = it->second;
    } else {
        identity = QUORVEL_TRY(object_for_handle(*handle));
    }
    // A runtime actor is named by its class's export name followed by its index; class "Foo" with
    // index 3 gives "Foo3".
    if (identity.package_name() == runtime_package) {
        const auto index = static_cast<ActorIndex>(identity.export_index);
        const auto class_id = actor_classes.find(index);
        if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{index});
        const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
        return Value::string(fmt::format("{}{}", detail::export_name(class_object), index));
    }
    const auto object = QUORVEL_TRY(resolve_object(identity));
    const std::string_view package_name =
        object.package->name() ? std::string_view{*object.package->name()} : std::string_view{};
    // The text is package::file_stem of the package name, or the raw name when that yields none,
    // then a dot and the export name.
    const auto stem = package::file_stem(std::filesystem::path{std::string{package_name}});
    return Value::string(fmt::format("{}.{}", stem ? std::string_view{*stem} : package_name,
                                     detail::export_name(object)));
}

std::expected<Value, DispatchError> ScriptRuntime::object_reference_value(
    const ResolvedObject& script, std::int32_t reference) {
    const auto id = resolve_reference(script, reference);
    if (!id) {
        const auto name = missing_class(id.error());
        if (!name) return std::unexpected(id.error());
        // A class missing from its package still gets a handle, through its native class token.
        // DynamicLoadObject can later read its name back with native_class_name.
        return Value::object(QUORVEL_TRY(object_handle(native_class_token(*name))));
    }
    // A reference that resolves to null yields the none object, not a failure.
    if (!*id) return Value::object(0);
    return Value::object(QUORVEL_TRY(object_handle(**id)));
}

std::expected<Value, DispatchError> ScriptRuntime::dynamic_load_object(
    std::span<const Value> arguments) {
    // The first argument must be a string name and the second a class object, so fewer than two
    // arguments fail.
    const auto* name = arguments.size() >= 2 ? arguments[0].get_if<ValueKind::String>() : nullptr;
    const auto* class_value =
        arguments.size() >= 2 ? arguments[1].get_if<ValueKind::Object>() : nullptr;
    if (!name || !class_value)
        return fail(dispatch::UnresolvedObject{"DynamicLoadObject expects an object name and class"});
    // An optional third argument is allowed only as None or a bool, and more than three arguments
    // fail.
    if (arguments.size() > 3 ||
        (arguments.size() == 3 && !arguments[2].is_none() &&
         arguments[2].kind() != ValueKind::Bool))
        return fail(dispatch::UnresolvedObject{
            "DynamicLoadObject optional MayFail argument is not a bool"});
    const ObjectId class_id = QUORVEL_TRY(object_for_handle(class_value->handle));
    std::string class_name;
    // A native class token gives its class name from its own text. Any other class object gives
    // its export name.
    if (class_id.export_index == native_class_index) {
        auto token = native_class_name(class_id);
        if (!token)
            return fail(dispatch::UnresolvedObject{"DynamicLoadObject class token is invalid"});
        class_name = std::move(*token);
    } else {
        class_name = detail::export_name(QUORVEL_TRY(resolve_object(class_id)));
    }
    // The store only ever chooses among the packages it scanned: a script's name text never
    // becomes a path.
    const auto found = QUORVEL_TRY(lift(store.find_localized_object(*name, class_name)));
    // A name the store does not find yields the none object rather than a failure.
    if (!found) return Value::object(0);
    return Value::object(QUORVEL_TRY(object_handle(object_id(*found))));
}

}  // namespace quorvel::world

/*
 * Reads and writes script fields through a context handle. field_context turns a handle into an
 * actor, an identity, or both. Reads are taken from one of these stores: host pseudo fields,
 * Object.Class and Object.Name for actors, the running actor's map, another actor's map parked in
 * actor_properties, an object instance, or class defaults, falling back to the property's zero
 * value. set_context_field writes to the same stores, and for actors it also emits ActorActions
 * for scene-visible properties and updates the actor's base. The default-field functions read and
 * write class_defaults of the class that context_default_class picks.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/actor/scene_properties.h"
#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

using runtime::Value;

// What a context handle names: a registered actor (the self handle: the running actor), or
// another identity (a host pseudo object or a package object).
struct FieldContext {
    // Set for the self handle and for any identity listed in actor_handles. A registered actor
    // therefore has both members set.
    std::optional<ActorIndex> actor;
    std::optional<ObjectId> identity;  // none for the self handle
};

// A property as variables are matched: its name and the name of the class or struct that
// declares it.
struct PropertyName {
    std::string_view name;
    std::string_view owner;
};

PropertyName property_name(const ResolvedObject& property) {
    const auto& summary = property.package->summary;
    // An out-of-range export gives an empty name and owner, which match none of the special names
    // below.
    if (property.export_index >= summary.exports.size()) return {};
    const auto& entry = summary.exports[property.export_index];
    // The owner is the name of the export's package object, or empty when there is none.
    return {summary.export_name(entry), summary.object_name(entry.package).value_or("")};
}

// Matching ignores ASCII case.
bool is(std::string_view name, std::string_view lower) { return base::ascii_iequals(name, lower); }

std::expected<FieldContext, DispatchError> field_context(const ScriptRuntime& world,
                                                         ActorIndex actor, std::int32_t context) {
    FieldContext target;
    // The self handle needs no lookup and names the running actor directly.
    if (context == self_object_handle) {
        target.actor = actor;
        return target;
    }
    target.identity = QUORVEL_TRY(world.object_for_handle(context));
    if (const auto it = world.actor_handles.find(*target.identity); it != world.actor_handles.end())
        target.actor = it->second;
    return target;
}

}  // namespace

// For an actor this is its registered class. For another object it is the object's export class,
// or the object itself when it has none.
std::expected<ResolvedObject, DispatchError> ScriptRuntime::context_default_class(
    ActorIndex actor, std::int32_t context) {
    const auto [owner, identity] = QUORVEL_TRY(field_context(*this, actor, context));
    if (owner) {
        const auto class_id = actor_classes.find(*owner);
        if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{*owner});
        return resolve_object(class_id->second);
    }
    const auto object = QUORVEL_TRY(resolve_object(*identity));
    if (auto class_object = QUORVEL_TRY(export_class_of(object))) return std::move(*class_object);
    return object;
}

std::expected<Value, DispatchError> ScriptRuntime::context_field_value(
    ActorIndex actor, std::int32_t context, const ResolvedObject& script,
    std::int32_t property_reference, const PropertyMap& running) {
    const FieldContext target = QUORVEL_TRY(field_context(*this, actor, context));
    const auto property_id = QUORVEL_TRY(resolve_reference(script, property_reference));
    // A reference that resolves to nothing reads as an empty Value.
    if (!property_id) return Value{};
    const auto property = QUORVEL_TRY(resolve_object(*property_id));
    const auto [name, owner] = property_name(property);
    const auto handle_of = [&](ObjectId id) -> std::expected<Value, DispatchError> {
        return Value::object(QUORVEL_TRY(object_handle(std::move(id))));
    };
    // A property without a zero value reads as an empty Value.
    const auto zero = [&]() -> std::expected<Value, DispatchError> {
        return QUORVEL_TRY(zero_field_value(property)).value_or(Value{});
    };

    // The host's objects lead from the player's pawn to the sport page.
    if (is(name, "player") && target.actor == player_pawn) return handle_of(host_player_id());
    if (target.identity == host_player_id() && is(name, "console"))
        return handle_of(host_console_id());
    if (target.identity == host_console_id()) {
        if (is(name, "menubook")) return handle_of(host_menu_book_id());
        // Console fields are keyed by lower-case name. An unset field reads as its zero value.
        const auto it = host_console_fields.find(base::ascii_lower(name));
        if (it == host_console_fields.end()) return zero();
        return frame_value(it->second);
    }
    if (target.identity == host_menu_book_id() && is(name, "brellballpage"))
        return handle_of(host_brellball_page_id());

    const PropertyMap* map = nullptr;
    if (target.actor) {
        const ActorIndex a = *target.actor;
        // Object.Class and Object.Name of an actor come from the registry, not from its property
        // map.
        if (is(owner, "object") && (is(name, "class") || is(name, "name"))) {
            const auto class_id = actor_classes.find(a);
            if (is(name, "class")) {
                if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{a});
                return handle_of(class_id->second);
            }
            const auto identity = actor_ids.find(a);
            if (identity == actor_ids.end()) return fail(dispatch::UnregisteredActor{a});
            // Actors of the runtime package are named by their class export name followed by the
            // actor index, so class Pawn with index 7 gives "Pawn7".
            if (identity->second.package_name() == runtime_package) {
                if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{a});
                const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
                return Value::name_text(fmt::format("{}{}", detail::export_name(class_object), a));
            }
            const auto object = QUORVEL_TRY(resolve_object(identity->second));
            return Value::name_text(std::string{detail::export_name(object)});
        }
        // The running actor's map is held by its caller, not by the registry.
        if (a == actor) {
            map = &running;
        } else {
            const auto it = actor_properties.find(a);
            // Another actor that is missing from the registry has its map out with a call further
            // up, so the read fails.
            if (it == actor_properties.end()) return fail(dispatch::ActiveActorContext{a});
            map = &it->second;
        }
    } else {
        const auto object = QUORVEL_TRY(resolve_object(*target.identity));
        if (QUORVEL_TRY(export_class_of(object))) {
            // Reading an instance field creates the instance on first use.
            map = &QUORVEL_TRY(object_instance(*target.identity, object))->properties;
        } else {
            QUORVEL_TRY(load_class_defaults(object));
            map = &class_defaults[object_id(object)];
        }
    }
    const auto it = map->find(*property_id);
    // A property with no stored entry reads as its zero value.
    if (it == map->end()) return zero();
    return frame_value(it->second);
}

// Returns the cached instance, or builds it from the package and caches it under identity.
std::expected<ObjectInstance*, DispatchError> ScriptRuntime::object_instance(
    const ObjectId& identity, const ResolvedObject& object) {
    if (const auto it = object_instances.find(identity); it != object_instances.end())
        return &it->second;
    auto [class_object, properties] = QUORVEL_TRY(load_object_instance(object));
    auto& entry = object_instances[identity];
    entry = ObjectInstance{object_id(class_object), std::move(properties)};
    return &entry;
}

std::expected<void, DispatchError> ScriptRuntime::set_context_field(
    ActorIndex actor, std::int32_t context, const ResolvedObject& script,
    std::int32_t property_reference, Value value, PropertyMap& running, ActorActions& actions) {
    const auto property_id = QUORVEL_TRY(resolve_reference(script, property_reference));
    // Writes through an unresolved reference are dropped without an error.
    if (!property_id) return {};
    const auto property = QUORVEL_TRY(resolve_object(*property_id));
    const std::string_view name = property_name(property).name;
    // The value is converted before the target is known, with Self made into the caller's handle.
    StoredValue stored = QUORVEL_TRY(context_stored_value(actor, script, value));

    const FieldContext found = QUORVEL_TRY(field_context(*this, actor, context));
    const std::optional<ActorIndex>& target = found.actor;
    const std::optional<ObjectId>& identity = found.identity;
    // Console fields only record the value and fire no actions.
    if (identity == host_console_id()) {
        host_console_fields.insert_or_assign(base::ascii_lower(name), std::move(stored));
        return {};
    }
    if (!target) {
        const auto object = QUORVEL_TRY(resolve_object(*identity));
        if (QUORVEL_TRY(export_class_of(object))) {
            // This call ensures the instance exists, and the lookup below then writes into it.
            QUORVEL_TRY(object_instance(*identity, object));
            const auto it = object_instances.find(*identity);
            if (it == object_instances.end())
                return fail(dispatch::UnresolvedObject{
                    "object instance is missing for " + debug_text(*identity)});
            it->second.properties.insert_or_assign(*property_id, std::move(stored));
        } else {
            QUORVEL_TRY(load_class_defaults(object));
            const auto it = class_defaults.find(object_id(object));
            if (it == class_defaults.end())
                return fail(dispatch::UnresolvedObject{
                    "class defaults are missing for " + debug_text(object_id(object))});
            it->second.insert_or_assign(*property_id, std::move(stored));
        }
        return {};
    }

    // An actor: its map is the running one, or rests in the registry.
    const ActorIndex a = *target;
    const auto actor_map = [&]() -> std::expected<PropertyMap*, DispatchError> {
        if (a == actor) return &running;
        const auto it = actor_properties.find(a);
        if (it == actor_properties.end()) return fail(dispatch::ActiveActorContext{a});
        return &it->second;
    };
    const auto actor_class = [&]() -> std::expected<ResolvedObject, DispatchError> {
        const auto class_id = actor_classes.find(a);
        if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{a});
        return resolve_object(class_id->second);
    };
    // Only scene-visible properties need the old value. It is taken from the actor's own entry,
    // else the class default, else the property's declared default.
    const bool relevant = is_unsupported_scene_property(name) ||
                          scene_property_action(a, name, stored).has_value();
    EffectiveAssignment change;
    if (relevant) {
        PropertyMap* map = QUORVEL_TRY(actor_map());
        if (const auto own = map->find(*property_id); own != map->end()) {
            change = effective_assignment(a, name, own->second, std::nullopt, std::nullopt, stored);
        } else {
            const auto class_object = QUORVEL_TRY(actor_class());
            QUORVEL_TRY(load_class_defaults(class_object));
            std::optional<StoredValue> class_default;
            std::optional<StoredValue> declared;
            const auto& defaults = class_defaults[object_id(class_object)];
            if (const auto it = defaults.find(*property_id); it != defaults.end())
                class_default = it->second;
            else
                declared = QUORVEL_TRY(default_field_value(*property_id));
            change = effective_assignment(a, name, std::nullopt, class_default, declared, stored);
        }
    }

    // The new base and the plain value are taken before the stored value is moved into the map
    // below.
    const std::optional<ObjectId> new_base = [&]() -> std::optional<ObjectId> {
        const auto* object = stored.get_if<StoredValue::Object>();
        return object ? object->id : std::nullopt;
    }();
    const Value* plain = stored.get_if<Value>();
    const std::optional<Value> shown = plain ? std::optional<Value>{*plain} : std::nullopt;
    QUORVEL_TRY(actor_map())->insert_or_assign(*property_id, std::move(stored));
    // The running map is passed only when the target is the running actor, and null is passed
    // otherwise.
    if (auto refreshed = update_cached_collision_property(a, *property_id,
                                                          a == actor ? &running : nullptr);
        !refreshed)
        return fail(dispatch::UnresolvedObject{std::move(refreshed.error())});
    // Setting base moves the actor onto its new base within the level held in its Level property.
    if (is(name, "base")) {
        const auto class_object = QUORVEL_TRY(actor_class());
        const PropertyMap* map = QUORVEL_TRY(actor_map());
        auto level = actor_object(class_object, *map, "Level");
        if (!level) return fail(dispatch::UnresolvedObject{std::move(level.error())});
        QUORVEL_TRY(update_actor_base(a, new_base, *level));
    }

    // These actions are pushed on every plain write of their property, changed or not.
    if (shown) {
        using runtime::ValueKind;
        if (const auto* hidden = shown->get_if<ValueKind::Bool>(); hidden && is(name, "bhidden"))
            actions.push_back(ActorAction::SetHidden{a, *hidden});
        if (const auto* pivot = shown->get_if<ValueKind::Vector>(); pivot && is(name, "prepivot"))
            actions.push_back(ActorAction::SetPrePivot{a, *pivot});
        if (const auto* type = shown->get_if<ValueKind::Byte>(); type && is(name, "drawtype"))
            actions.push_back(ActorAction::SetDrawType{a, *type});
    }
    // Scene actions follow only when the effective value changed.
    if (change.changed) {
        if (change.action) actions.push_back(std::move(*change.action));
        if (is_unsupported_scene_property(name))
            actions.push_back(ActorAction::UnprojectedProperty{std::string{name}, a});
    }
    return {};
}

// Converts a script value for storage, after replacing Self with the calling actor's handle.
std::expected<StoredValue, DispatchError> ScriptRuntime::context_stored_value(
    ActorIndex actor, const ResolvedObject& script, const Value& value) {
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end()) return fail(dispatch::UnregisteredActor{actor});
    const std::int32_t handle = QUORVEL_TRY(object_handle(identity->second));
    return stored_value(script, concrete_self_value(value, handle));
}

// Reads the class default of the context's class. A property with no default entry reads as its
// zero value.
std::expected<Value, DispatchError> ScriptRuntime::context_default_field_value(
    ActorIndex actor, std::int32_t context, const ResolvedObject& script,
    std::int32_t property_reference) {
    const auto property_id = QUORVEL_TRY(resolve_reference(script, property_reference));
    if (!property_id) return Value{};
    const auto class_object = QUORVEL_TRY(context_default_class(actor, context));
    QUORVEL_TRY(load_class_defaults(class_object));
    const auto& defaults = class_defaults[object_id(class_object)];
    if (const auto it = defaults.find(*property_id); it != defaults.end())
        return frame_value(it->second);
    const auto property = QUORVEL_TRY(resolve_object(*property_id));
    return QUORVEL_TRY(zero_field_value(property)).value_or(Value{});
}

// The new value lands in class_defaults. Reads of class objects, and old-value lookups for actors
// without their own entry, see it from then on.
std::expected<void, DispatchError> ScriptRuntime::set_context_default_field(
    ActorIndex actor, std::int32_t context, const ResolvedObject& script,
    std::int32_t property_reference, Value value) {
    const auto property_id = QUORVEL_TRY(resolve_reference(script, property_reference));
    if (!property_id) return {};
    const auto class_object = QUORVEL_TRY(context_default_class(actor, context));
    QUORVEL_TRY(load_class_defaults(class_object));
    StoredValue stored = QUORVEL_TRY(context_stored_value(actor, script, value));
    class_defaults[object_id(class_object)].insert_or_assign(*property_id, std::move(stored));
    return {};
}

}  // namespace quorvel::world

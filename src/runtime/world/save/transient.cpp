/*
 * Finds and removes references to objects of the runtime package, which holds the actors spawned
 * while the game runs. Saved values are searched recursively through structure members and array
 * elements, either to test them or to reset their object references to none in place. Script and
 * stored values are tested by resolving handles through the world's object table.
 * discard_transient_actors applies these to a decoded snapshot, removing the spawned actors first
 * and then cleaning the records of those that remain.
 */
#include "runtime/world/save/transient.h"

#include <algorithm>
#include <set>

#include "base/try.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

// An empty reference is the none object and never counts as a runtime one.
bool is_runtime(const std::optional<SavedObject>& object) {
    return object && object->package == runtime_package;
}

// Removes the whole property, not just the reference, whenever any nested member or element names
// a runtime object.
void drop_runtime_properties(SavedProperties& properties) {
    std::erase_if(properties,
                  [](const auto& entry) { return saved_value_has_runtime_reference(entry.second); });
}

}  // namespace

bool saved_value_has_runtime_reference(const SavedValue& value) {
    switch (value.tag()) {
    case SavedValue::Tag::Object: return is_runtime(value.as_object());
    case SavedValue::Tag::Struct:
        return std::ranges::any_of(value.as_struct(), [](const SavedMember& member) {
            return saved_value_has_runtime_reference(member.second);
        });
    case SavedValue::Tag::Array:
        return std::ranges::any_of(value.as_array(), saved_value_has_runtime_reference);
    default: return false;
    }
}

// Keeps every member, element and slot in place and only empties the matching references, so a
// structure keeps its shape.
void discard_transient_reference(SavedValue& value) {
    switch (value.tag()) {
    case SavedValue::Tag::Object:
        if (is_runtime(value.as_object())) value.as_object().reset();
        break;
    case SavedValue::Tag::Struct:
        for (auto& member : value.as_struct()) discard_transient_reference(member.second);
        break;
    case SavedValue::Tag::Array:
        for (auto& element : value.as_array()) discard_transient_reference(element);
        break;
    default: break;
    }
}

std::expected<bool, DispatchError> plain_value_has_runtime_reference(const ScriptRuntime& world,
                                                                     const runtime::Value& value) {
    using runtime::ValueKind;
    if (const auto* object = value.get_if<ValueKind::Object>()) {
        // Handles 0 and below, such as the none object and the self handle -1, name no table entry
        // and count as no runtime reference.
        if (object->handle <= 0) return false;
        // Handle h names entry h - 1. With two identities, handle 2 reads entry 1, and handle 3 is
        // an error.
        if (static_cast<std::size_t>(object->handle) > world.objects.size())
            return std::unexpected(DispatchError{dispatch::InvalidObjectHandle{object->handle}});
        return world.objects[static_cast<std::size_t>(object->handle) - 1].package_name() ==
               runtime_package;
    }
    if (const auto* members = value.get_if<ValueKind::Struct>()) {
        for (const auto& [name, member] : *members)
            if (QUORVEL_TRY(plain_value_has_runtime_reference(world, member))) return true;
        return false;
    }
    if (const auto* elements = value.get_if<ValueKind::Array>()) {
        for (const auto& element : *elements)
            if (QUORVEL_TRY(plain_value_has_runtime_reference(world, element))) return true;
    }
    return false;
}

std::expected<bool, DispatchError> stored_value_has_runtime_reference(const ScriptRuntime& world,
                                                                      const StoredValue& value) {
    if (const auto* plain = value.get_if<runtime::Value>())
        return plain_value_has_runtime_reference(world, *plain);
    if (const auto* array = value.get_if<StoredArray>()) {
        for (const auto& element : *array)
            if (QUORVEL_TRY(stored_value_has_runtime_reference(world, element))) return true;
        return false;
    }
    if (const auto* object = value.get_if<StoredValue::Object>())
        return object->id && object->id->package_name() == runtime_package;
    return false;
}

void discard_transient_actors(SavedRuntime& snapshot) {
    // The ordered set of spawned actors' indexes that every later removal checks against.
    std::set<std::uint64_t> transient;
    for (const auto& actor : snapshot.actors)
        if (actor.object.package == runtime_package) transient.insert(actor.index);
    if (transient.empty()) return;
    const auto is_transient = [&](std::uint64_t index) { return transient.contains(index); };

    // Spawned actors go first, so the cleaning below only touches the actors that stay.
    std::erase_if(snapshot.actors, [&](const SavedActor& actor) { return is_transient(actor.index); });
    for (auto& actor : snapshot.actors) {
        drop_runtime_properties(actor.properties);
        if (!actor.frame) continue;
        // Locals keep their slots with the references emptied, whereas properties are removed
        // outright.
        for (auto& [slot, value] : actor.frame->locals) discard_transient_reference(value);
        auto& latent = actor.frame->latent_action;
        // A wait on a removed actor becomes the default latent action.
        if (latent.names_actor() && is_transient(latent.actor)) latent = SavedLatentAction{};
    }
    for (auto& instance : snapshot.object_instances) drop_runtime_properties(instance.properties);
    std::erase_if(snapshot.animation_commands, [&](const SavedAnimationCommand& command) {
        return is_transient(command.actor_index);
    });
    std::erase_if(snapshot.animation_channels, [&](const SavedAnimationChannel& channel) {
        // A channel goes when either actor index it names belongs to a spawned actor.
        return is_transient(channel.actor_index) || is_transient(channel.channel_actor);
    });
    std::erase_if(snapshot.tick_timed_animation_actors, is_transient);
    std::erase_if(snapshot.player_touched_actors, is_transient);
}

}  // namespace quorvel::world

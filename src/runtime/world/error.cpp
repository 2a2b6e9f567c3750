/*
 * Gives every world failure its display message, with one failure_text overload for each of the 33
 * alternatives of DispatchError, matched by parameter type. The four wrapped layers pass their
 * source's own message through unchanged. All other failures format their fields with fmt, and
 * floats go through the base float helpers. QUORVEL_DEFINE_ERROR at the end pairs with the
 * QUORVEL_DECLARE_ERROR at the end of error.h, so an alternative added there needs an overload
 * added here.
 */
#include "runtime/world/error.h"

#include "base/error_define.h"
#include "base/float_text.h"

#include <fmt/format.h>

namespace quorvel::world::dispatch {

// No prefix is added, so a package failure reads exactly as package::Error's own message() does.
std::string failure_text(const Package& e) { return e.source.message(); }
std::string failure_text(const Resolve& e) { return e.source.message(); }
std::string failure_text(const Script& e) { return e.source.message(); }
std::string failure_text(const Vm& e) { return e.source.message(); }

// Every depth limit of the world is 64, whatever depth the walk had reached.
std::string failure_text(const CallDepth&) { return "script call depth exceeds 64"; }

std::string failure_text(const InvalidClass& e) {
    // The export index prints in decimal, as in "script class export 12 has no class metadata".
    return fmt::format("script class export {} has no class metadata", e.export_index);
}
std::string failure_text(const ObjectLimit&) {
    return "runtime object handle space is exhausted";
}
std::string failure_text(const InvalidObjectHandle& e) {
    // The handle is a signed 32-bit value, so a negative handle prints with its sign, for example
    // "handle -1 is invalid".
    return fmt::format("runtime object handle {} is invalid", e.handle);
}
std::string failure_text(const InvalidActorHandle& e) {
    return fmt::format("runtime object handle {} does not identify a registered actor",
                       e.handle);
}
std::string failure_text(const ActiveActorContext& e) {
    // The actor is a size_t index and prints in decimal.
    return fmt::format("actor {} instance is already active", e.actor);
}
std::string failure_text(const UnregisteredActor& e) {
    return fmt::format("runtime actor {} is not registered", e.actor);
}
std::string failure_text(const ActorPlacement& e) {
    // The placement message follows a colon, for example "runtime actor 3 placement failed: " and
    // then the message.
    return fmt::format("runtime actor {} placement failed: {}", e.actor, e.message);
}
std::string failure_text(const MissingPlayer&) { return "the level has no registered player pawn"; }
std::string failure_text(const MissingLevelInfo&) { return "the level has no registered LevelInfo"; }
std::string failure_text(const InvalidPlayerInput& e) {
    return fmt::format("player input is invalid: {}", e.message);
}
std::string failure_text(const InvalidPlayerView& e) {
    return fmt::format("player view is invalid: {}", e.message);
}
std::string failure_text(const UnimplementedNamedNative& e) {
    // The class and function are joined by a dot inside one pair of backticks, giving
    // `Class.Function`.
    return fmt::format("named native function `{}.{}` is not implemented", e.class_name,
                       e.function);
}
std::string failure_text(const MissingName& e) {
    // package_name() yields an empty view when the failure holds no package text, so the message
    // then ends in "from package ``".
    return fmt::format("name `{}` is missing from package `{}`", e.name, e.package_name());
}
std::string failure_text(const UnresolvedObject& e) {
    return fmt::format("runtime object is unresolved: {}", e.message);
}
std::string failure_text(const InvalidDeltaTime& e) {
    // The delta goes through base::float_text rather than fmt's own float formatting.
    return fmt::format("runtime delta time {} is invalid", base::float_text(e.value));
}
std::string failure_text(const InvalidPlayerLocation& e) {
    // Each of the three components is formatted on its own with float_debug_text, in location
    // order 0, 1, 2.
    return fmt::format("player touch location [{}, {}, {}] is invalid",
                       base::float_debug_text(e.location[0]),
                       base::float_debug_text(e.location[1]),
                       base::float_debug_text(e.location[2]));
}
std::string failure_text(const PlayerTouchCollision& e) {
    return fmt::format("player touch collision failed: {}", e.message);
}
std::string failure_text(const InvalidStateLabelTable& e) {
    // {:#x} prints the offset in hexadecimal with a 0x prefix, so an offset of 255 reads "0xff".
    return fmt::format("state `{}` has an invalid label table at execution offset {:#x}", e.state,
                       e.offset);
}
std::string failure_text(const InvalidStateLabel& e) {
    // The length is the number of execution bytes the label's target was checked against.
    return fmt::format("state `{}` label `{}` points outside {} execution bytes", e.state, e.label,
                       e.length);
}
std::string failure_text(const InvalidArrayDimension& e) {
    return fmt::format("script property export {} has invalid array dimension {}",
                       e.export_index, e.dimension);
}
std::string failure_text(const ArrayPropertyIndex& e) {
    // For example, index 5 into a three-element property P reads "property `P` array index 5 is
    // outside array length 3".
    return fmt::format("property `{}` array index {} is outside array length {}", e.property,
                       e.index, e.length);
}
std::string failure_text(const InvalidArrayProperty& e) {
    return fmt::format("property `{}` fixed-array storage is invalid", e.property);
}
std::string failure_text(const MissingArrayInner& e) {
    return fmt::format("array property `{}` has no inner type", e.property);
}
std::string failure_text(const InvalidDynamicArrayLength& e) {
    // The length is a signed value as read, so a negative count shows as negative beside the
    // remaining payload byte count.
    return fmt::format("array property `{}` has invalid length {} for {} payload bytes",
                       e.property, e.length, e.remaining);
}
std::string failure_text(const MissingStructType& e) {
    return fmt::format("struct property `{}` has no struct type", e.property);
}
std::string failure_text(const UnsupportedStructField& e) {
    return fmt::format("struct field `{}` has unsupported type `{}`", e.field, e.kind);
}
std::string failure_text(const InvalidConfigValue& e) {
    return fmt::format("config property `{}` is invalid: {}", e.property, e.message);
}
std::string failure_text(const SaveState& e) {
    return fmt::format("save state is invalid: {}", e.message);
}

}  // namespace quorvel::world::dispatch

// This defines the error machinery for DispatchError; the matching declaration is at the end of
// error.h.
QUORVEL_DEFINE_ERROR(quorvel::world::DispatchError);

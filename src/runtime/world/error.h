/*
 * Declares DispatchError, the single failure type of world operations. It is a variant of 33
 * alternatives: four wrap a whole lower-layer error (package, resolve, script, VM), and the rest
 * are small failure structs. Each failure struct lists its fields through QUORVEL_FIELDS, or
 * QUORVEL_LABELED_FIELDS in one case, and the empty ones list none. Implicit constructors turn a
 * lower-layer error or any failure struct into a DispatchError. lift and fail build on these to
 * produce std::expected results that QUORVEL_TRY can pass up unchanged.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"
#include "package/error.h"
#include "package/resolve_error.h"
#include "runtime/error.h"
#include "script/error.h"

// Why a world operation failed. Each failure lists its fields once, from which its debugging
// form is made; its message is written by hand in error.cpp.
namespace quorvel::world::dispatch {

// The four wrapped layers show their own message unchanged.
struct Package {
    package::Error source;
    // The lower layer's error is held whole; its message and its own alternatives stay reachable
    // through source.
    QUORVEL_FIELDS(source)
};
struct Resolve {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};
struct Script {
    script::Error source;
    QUORVEL_FIELDS(source)
};
struct Vm {
    runtime::Error source;
    QUORVEL_FIELDS(source)
};

// The empty failures carry no data, and their text is fixed in error.cpp.
struct CallDepth {};
struct InvalidClass {
    std::size_t export_index;
    QUORVEL_FIELDS(export_index)
};
struct ObjectLimit {};
struct InvalidObjectHandle {
    // A signed 32-bit script object handle, kept as the script passed it.
    std::int32_t handle;
    QUORVEL_FIELDS(handle)
};
struct InvalidActorHandle {
    std::int32_t handle;
    QUORVEL_FIELDS(handle)
};
struct ActiveActorContext {
    std::size_t actor;
    QUORVEL_FIELDS(actor)
};
struct UnregisteredActor {
    std::size_t actor;
    QUORVEL_FIELDS(actor)
};
struct ActorPlacement {
    std::size_t actor;
    std::string message;
    QUORVEL_FIELDS(actor, message)
};
struct MissingPlayer {};
struct MissingLevelInfo {};
struct InvalidPlayerInput {
    std::string message;
    QUORVEL_FIELDS(message)
};
struct InvalidPlayerView {
    std::string message;
    QUORVEL_FIELDS(message)
};
struct UnimplementedNamedNative {
    std::string class_name;
    std::string function;
    // Only this failure names its fields through an explicit label string rather than the plain
    // field list.
    QUORVEL_LABELED_FIELDS("class, function", class_name, function)
};
struct MissingName {
    package::SharedText package;
    std::string name;
    QUORVEL_FIELDS(package, name)
    [[nodiscard]] std::string_view package_name() const {
        // package is tested before it is dereferenced, so a failure built without package text
        // still formats, with an empty package name.
        return package ? std::string_view{*package} : std::string_view{};
    }
};
struct UnresolvedObject {
    std::string message;
    QUORVEL_FIELDS(message)
};
struct InvalidDeltaTime {
    // The rejected delta time, exactly as received.
    float value;
    QUORVEL_FIELDS(value)
};
struct InvalidPlayerLocation {
    // The three location components, in the order they are printed.
    std::array<float, 3> location;
    QUORVEL_FIELDS(location)
};
struct PlayerTouchCollision {
    std::string message;
    QUORVEL_FIELDS(message)
};
struct InvalidStateLabelTable {
    std::string state;
    // A byte offset into the state's execution code.
    std::size_t offset;
    QUORVEL_FIELDS(state, offset)
};
struct InvalidStateLabel {
    std::string state;
    std::string label;
    std::size_t length;
    QUORVEL_FIELDS(state, label, length)
};
struct InvalidArrayDimension {
    std::size_t export_index;
    // A signed value as read, so a zero or negative dimension is recorded unchanged.
    std::int32_t dimension;
    QUORVEL_FIELDS(export_index, dimension)
};
struct ArrayPropertyIndex {
    std::string property;
    std::size_t index;
    std::size_t length;
    QUORVEL_FIELDS(property, index, length)
};
struct InvalidArrayProperty {
    std::string property;
    QUORVEL_FIELDS(property)
};
struct MissingArrayInner {
    std::string property;
    QUORVEL_FIELDS(property)
};
struct InvalidDynamicArrayLength {
    std::string property;
    // A signed element count as read, set against `remaining`, the payload bytes left to hold the
    // elements.
    std::int32_t length;
    std::size_t remaining;
    QUORVEL_FIELDS(property, length, remaining)
};
struct MissingStructType {
    std::string property;
    QUORVEL_FIELDS(property)
};
struct UnsupportedStructField {
    std::string field;
    std::string kind;
    QUORVEL_FIELDS(field, kind)
};
struct InvalidConfigValue {
    std::string property;
    std::string message;
    QUORVEL_FIELDS(property, message)
};
struct SaveState {
    std::string message;
    QUORVEL_FIELDS(message)
};

}  // namespace quorvel::world::dispatch

namespace quorvel::world {

// The one error of every world operation: one alternative per failure, in this order.
class DispatchError
    : public base::ErrorBase<
          DispatchError,
          std::variant<dispatch::Package, dispatch::Resolve, dispatch::Script, dispatch::Vm,
                       dispatch::CallDepth, dispatch::InvalidClass, dispatch::ObjectLimit,
                       dispatch::InvalidObjectHandle, dispatch::InvalidActorHandle,
                       dispatch::ActiveActorContext, dispatch::UnregisteredActor,
                       dispatch::ActorPlacement, dispatch::MissingPlayer,
                       dispatch::MissingLevelInfo, dispatch::InvalidPlayerInput,
                       dispatch::InvalidPlayerView, dispatch::UnimplementedNamedNative,
                       dispatch::MissingName, dispatch::UnresolvedObject,
                       dispatch::InvalidDeltaTime, dispatch::InvalidPlayerLocation,
                       dispatch::PlayerTouchCollision, dispatch::InvalidStateLabelTable,
                       dispatch::InvalidStateLabel, dispatch::InvalidArrayDimension,
                       dispatch::ArrayPropertyIndex, dispatch::InvalidArrayProperty,
                       dispatch::MissingArrayInner, dispatch::InvalidDynamicArrayLength,
                       dispatch::MissingStructType, dispatch::UnsupportedStructField,
                       dispatch::InvalidConfigValue, dispatch::SaveState>> {
public:
    using ErrorBase::ErrorBase;
    // The lower layers' failures pass through whole, so QUORVEL_TRY(lift(...)) forwards them.
    DispatchError(package::Error source)  // NOLINT: implicit
        : ErrorBase{dispatch::Package{std::move(source)}} {}
    // Each lower-layer error converts implicitly into its wrapper alternative, so code returning
    // std::expected<T, DispatchError> can return a package::ResolveError, script::Error or
    // runtime::Error directly.
    DispatchError(package::ResolveError source)  // NOLINT: implicit
        : ErrorBase{dispatch::Resolve{std::move(source)}} {}
    DispatchError(script::Error source)  // NOLINT: implicit
        : ErrorBase{dispatch::Script{std::move(source)}} {}
    DispatchError(runtime::Error source)  // NOLINT: implicit
        : ErrorBase{dispatch::Vm{std::move(source)}} {}
    // Any type that Kind, the variant, can be built from converts implicitly; these are the
    // failure structs above. The requires clause keeps this template out of overload resolution
    // for types the variant cannot hold.
    template <typename F>
        requires std::is_constructible_v<Kind, F&&>
    DispatchError(F failure) : ErrorBase{Kind{std::move(failure)}} {}  // NOLINT: implicit

    // The message alone, for diagnostic actions and log lines.
    [[nodiscard]] std::string to_string() const { return message(); }
};

// A lower layer's result as a world result, so QUORVEL_TRY passes the failure on unchanged:
//     const auto package = QUORVEL_TRY(lift(store.load_path(path)));
template <typename T, typename E>
[[nodiscard]] std::expected<T, DispatchError> lift(std::expected<T, E>&& result) {
    // The error is moved into DispatchError by whichever constructor accepts E: a lower-layer
    // error, a failure struct, or DispatchError itself. For any other E this does not compile.
    if (!result) return std::unexpected(DispatchError{std::move(result).error()});
    // if constexpr lets one template serve std::expected<void, E> as well, where there is no value
    // to move out.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// A failure as an unexpected world result.
template <typename F>
[[nodiscard]] std::unexpected<DispatchError> fail(F failure) {
    // For example, fail(dispatch::CallDepth{}) gives a std::unexpected holding the CallDepth
    // alternative, ready to return from any std::expected<T, DispatchError>.
    return std::unexpected(DispatchError{std::move(failure)});
}

}  // namespace quorvel::world

// The declaration whose definition is in error.cpp.
QUORVEL_DECLARE_ERROR(quorvel::world::DispatchError);

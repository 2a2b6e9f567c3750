#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/ranges.h>

#include "base/error.h"
#include "package/error.h"
#include "package/resolve_error.h"
#include "runtime/error.h"
#include "script/error.h"

// Why a world operation failed. Each failure lists its fields once in `fields`, from which its
// debugging form is made; its message is written by hand in error.cpp.
namespace quorvel::world::dispatch {

// The four wrapped layers show their own message unchanged.
struct Package {
    static constexpr std::string_view debug_name = "Package";
    package::Error source;
};
struct Resolve {
    static constexpr std::string_view debug_name = "Resolve";
    package::ResolveError source;
};
struct Script {
    static constexpr std::string_view debug_name = "Script";
    script::Error source;
};
struct Vm {
    static constexpr std::string_view debug_name = "Vm";
    runtime::Error source;
};

#define QUORVEL_DISPATCH_FIELDS(...) \
    auto fields() const { return std::make_tuple(__VA_ARGS__); }

struct CallDepth {
    static constexpr std::string_view debug_name = "CallDepth";
    QUORVEL_DISPATCH_FIELDS()
};
struct InvalidClass {
    static constexpr std::string_view debug_name = "InvalidClass";
    std::size_t export_index;
    QUORVEL_DISPATCH_FIELDS(std::pair{"export_index", export_index})
};
struct ObjectLimit {
    static constexpr std::string_view debug_name = "ObjectLimit";
    QUORVEL_DISPATCH_FIELDS()
};
struct InvalidObjectHandle {
    static constexpr std::string_view debug_name = "InvalidObjectHandle";
    std::int32_t handle;
    QUORVEL_DISPATCH_FIELDS(std::pair{"handle", handle})
};
struct InvalidActorHandle {
    static constexpr std::string_view debug_name = "InvalidActorHandle";
    std::int32_t handle;
    QUORVEL_DISPATCH_FIELDS(std::pair{"handle", handle})
};
struct ActiveActorContext {
    static constexpr std::string_view debug_name = "ActiveActorContext";
    std::size_t actor;
    QUORVEL_DISPATCH_FIELDS(std::pair{"actor", actor})
};
struct UnregisteredActor {
    static constexpr std::string_view debug_name = "UnregisteredActor";
    std::size_t actor;
    QUORVEL_DISPATCH_FIELDS(std::pair{"actor", actor})
};
struct ActorPlacement {
    static constexpr std::string_view debug_name = "ActorPlacement";
    std::size_t actor;
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"actor", actor}, std::pair{"message", message})
};
struct MissingPlayer {
    static constexpr std::string_view debug_name = "MissingPlayer";
    QUORVEL_DISPATCH_FIELDS()
};
struct MissingLevelInfo {
    static constexpr std::string_view debug_name = "MissingLevelInfo";
    QUORVEL_DISPATCH_FIELDS()
};
struct InvalidPlayerInput {
    static constexpr std::string_view debug_name = "InvalidPlayerInput";
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"message", message})
};
struct InvalidPlayerView {
    static constexpr std::string_view debug_name = "InvalidPlayerView";
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"message", message})
};
struct UnimplementedNamedNative {
    static constexpr std::string_view debug_name = "UnimplementedNamedNative";
    std::string class_name;
    std::string function;
    QUORVEL_DISPATCH_FIELDS(std::pair{"class", class_name}, std::pair{"function", function})
};
struct MissingName {
    static constexpr std::string_view debug_name = "MissingName";
    package::SharedText package;
    std::string name;
    QUORVEL_DISPATCH_FIELDS(std::pair{"package", package_name()}, std::pair{"name", name})
    [[nodiscard]] std::string_view package_name() const {
        return package ? std::string_view{*package} : std::string_view{};
    }
};
struct UnresolvedObject {
    static constexpr std::string_view debug_name = "UnresolvedObject";
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"message", message})
};
struct InvalidDeltaTime {
    static constexpr std::string_view debug_name = "InvalidDeltaTime";
    float value;
    QUORVEL_DISPATCH_FIELDS(std::pair{"value", value})
};
struct InvalidPlayerLocation {
    static constexpr std::string_view debug_name = "InvalidPlayerLocation";
    std::array<float, 3> location;
    QUORVEL_DISPATCH_FIELDS(std::pair{"location", location})
};
struct PlayerTouchCollision {
    static constexpr std::string_view debug_name = "PlayerTouchCollision";
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"message", message})
};
struct InvalidStateLabelTable {
    static constexpr std::string_view debug_name = "InvalidStateLabelTable";
    std::string state;
    std::size_t offset;
    QUORVEL_DISPATCH_FIELDS(std::pair{"state", state}, std::pair{"offset", offset})
};
struct InvalidStateLabel {
    static constexpr std::string_view debug_name = "InvalidStateLabel";
    std::string state;
    std::string label;
    std::size_t length;
    QUORVEL_DISPATCH_FIELDS(std::pair{"state", state}, std::pair{"label", label},
                            std::pair{"length", length})
};
struct InvalidArrayDimension {
    static constexpr std::string_view debug_name = "InvalidArrayDimension";
    std::size_t export_index;
    std::int32_t dimension;
    QUORVEL_DISPATCH_FIELDS(std::pair{"export_index", export_index},
                            std::pair{"dimension", dimension})
};
struct ArrayPropertyIndex {
    static constexpr std::string_view debug_name = "ArrayPropertyIndex";
    std::string property;
    std::size_t index;
    std::size_t length;
    QUORVEL_DISPATCH_FIELDS(std::pair{"property", property}, std::pair{"index", index},
                            std::pair{"length", length})
};
struct InvalidArrayProperty {
    static constexpr std::string_view debug_name = "InvalidArrayProperty";
    std::string property;
    QUORVEL_DISPATCH_FIELDS(std::pair{"property", property})
};
struct MissingArrayInner {
    static constexpr std::string_view debug_name = "MissingArrayInner";
    std::string property;
    QUORVEL_DISPATCH_FIELDS(std::pair{"property", property})
};
struct InvalidDynamicArrayLength {
    static constexpr std::string_view debug_name = "InvalidDynamicArrayLength";
    std::string property;
    std::int32_t length;
    std::size_t remaining;
    QUORVEL_DISPATCH_FIELDS(std::pair{"property", property}, std::pair{"length", length},
                            std::pair{"remaining", remaining})
};
struct MissingStructType {
    static constexpr std::string_view debug_name = "MissingStructType";
    std::string property;
    QUORVEL_DISPATCH_FIELDS(std::pair{"property", property})
};
struct UnsupportedStructField {
    static constexpr std::string_view debug_name = "UnsupportedStructField";
    std::string field;
    std::string kind;
    QUORVEL_DISPATCH_FIELDS(std::pair{"field", field}, std::pair{"kind", kind})
};
struct InvalidConfigValue {
    static constexpr std::string_view debug_name = "InvalidConfigValue";
    std::string property;
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"property", property}, std::pair{"message", message})
};
struct SaveState {
    static constexpr std::string_view debug_name = "SaveState";
    std::string message;
    QUORVEL_DISPATCH_FIELDS(std::pair{"message", message})
};

#undef QUORVEL_DISPATCH_FIELDS

std::string failure_text(const Package&);
std::string failure_text(const Resolve&);
std::string failure_text(const Script&);
std::string failure_text(const Vm&);
std::string failure_text(const CallDepth&);
std::string failure_text(const InvalidClass&);
std::string failure_text(const ObjectLimit&);
std::string failure_text(const InvalidObjectHandle&);
std::string failure_text(const InvalidActorHandle&);
std::string failure_text(const ActiveActorContext&);
std::string failure_text(const UnregisteredActor&);
std::string failure_text(const ActorPlacement&);
std::string failure_text(const MissingPlayer&);
std::string failure_text(const MissingLevelInfo&);
std::string failure_text(const InvalidPlayerInput&);
std::string failure_text(const InvalidPlayerView&);
std::string failure_text(const UnimplementedNamedNative&);
std::string failure_text(const MissingName&);
std::string failure_text(const UnresolvedObject&);
std::string failure_text(const InvalidDeltaTime&);
std::string failure_text(const InvalidPlayerLocation&);
std::string failure_text(const PlayerTouchCollision&);
std::string failure_text(const InvalidStateLabelTable&);
std::string failure_text(const InvalidStateLabel&);
std::string failure_text(const InvalidArrayDimension&);
std::string failure_text(const ArrayPropertyIndex&);
std::string failure_text(const InvalidArrayProperty&);
std::string failure_text(const MissingArrayInner&);
std::string failure_text(const InvalidDynamicArrayLength&);
std::string failure_text(const MissingStructType&);
std::string failure_text(const UnsupportedStructField&);
std::string failure_text(const InvalidConfigValue&);
std::string failure_text(const SaveState&);

// The debugging form of the wrapped failures shows the wrapped error's own form; the others
// are built from their `fields`.
std::string failure_debug(const Package&);
std::string failure_debug(const Resolve&);
std::string failure_debug(const Script&);
std::string failure_debug(const Vm&);
template <typename F>
    requires requires(const F& f) { f.fields(); }
std::string failure_debug(const F& failure) {
    base::DebugStruct out{F::debug_name};
    std::apply([&](const auto&... field) { (out.field(field.first, field.second), ...); },
               failure.fields());
    return out.finish();
}

// A wrapped error's own cause (its message is already the failure's message); none for Vm.
std::optional<std::string> error_source(const Package&);
std::optional<std::string> error_source(const Resolve&);
std::optional<std::string> error_source(const Script&);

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
    DispatchError(package::ResolveError source)  // NOLINT: implicit
        : ErrorBase{dispatch::Resolve{std::move(source)}} {}
    DispatchError(script::Error source)  // NOLINT: implicit
        : ErrorBase{dispatch::Script{std::move(source)}} {}
    DispatchError(runtime::Error source)  // NOLINT: implicit
        : ErrorBase{dispatch::Vm{std::move(source)}} {}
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
    if (!result) return std::unexpected(DispatchError{std::move(result).error()});
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// A failure as an unexpected world result.
template <typename F>
[[nodiscard]] std::unexpected<DispatchError> fail(F failure) {
    return std::unexpected(DispatchError{std::move(failure)});
}

}  // namespace quorvel::world

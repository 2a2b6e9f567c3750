#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/resolver.h"
#include "runtime/frame/host.h"
#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/error.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

class ScriptRuntime;

// What a dispatched call reports back to the calling frame: its return value and the
// out-parameter values that changed, by argument position, ascending.
struct CallOutput {
    runtime::ArgumentOutputs changed;
    runtime::Value value;

    // Pairs every position where `outputs` differs from `arguments` (up to the shorter list)
    // with its output value.
    [[nodiscard]] static CallOutput from_arguments(runtime::Value value,
                                                   std::span<const runtime::Value> arguments,
                                                   std::span<const runtime::Value> outputs);
};

// One parameter of a function as its code names it: the local that holds it, its argument
// position and whether the call hands its final value back.
struct ParameterBinding {
    std::int32_t local = 0;
    std::uint32_t position = 0;
    bool out = false;
};
using ParameterList = std::vector<ParameterBinding>;

// The zero values a function's frame starts with: its locals, and one element of each
// dynamic-array variable its code names (by the reference the code uses).
struct FrameZeroValues {
    std::vector<std::pair<std::int32_t, runtime::Value>> local_zeros;
    std::vector<std::pair<std::int32_t, runtime::Value>> element_zeros;
};

// Everything a native function runs with: the actor the script runs for, the class of the
// object the code runs on, the calling script's package, that object's property map (held by
// the call), the action list of the world operation and the script call depth.
struct NativeContext {
    std::size_t actor = 0;
    const package::ResolvedObject& class_object;
    const std::shared_ptr<const package::Package>& package;
    std::uint16_t number = 0;
    PropertyMap& properties;
    ActorActions& actions;
    std::size_t depth = 0;
};

// A native function: its return value, or a failure text that the dispatcher wraps with the
// native's number. A native that runs script code passes `depth + 1` on.
using NativeFunction = std::function<std::expected<runtime::Value, std::string>(
    ScriptRuntime& world, const NativeContext& context, std::span<const runtime::Value> arguments)>;

// The world's natives by number. The native libraries register their functions when the
// world is built; a number nobody registered fails with "native 0x... is not implemented".
class NativeTable {
public:
    // Registers (or replaces) the function of a number.
    void set(std::uint16_t number, NativeFunction function);
    // The function of a number; null when none is registered.
    [[nodiscard]] const NativeFunction* find(std::uint16_t number) const;

private:
    std::unordered_map<std::uint16_t, NativeFunction> m_functions;
};

// A dispatch result as a native reports it: the value, or the failure's text.
template <typename T>
[[nodiscard]] std::expected<T, std::string> texted(std::expected<T, DispatchError> result) {
    if (!result) return std::unexpected(result.error().to_string());
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// "native 0x103 is not implemented": the number in lower-case hexadecimal, at least three digits.
[[nodiscard]] std::string unimplemented_native_text(std::uint16_t number);

// A name value of `package`'s code as its text: None is "None", a name index the package's
// entry, a name text its text. Errors: an index outside the name table, any other kind.
[[nodiscard]] std::expected<std::string, std::string> runtime_name(
    const package::Package& package, const runtime::Value& value);

// A value made meaningful in another package: name indexes become name texts, read from
// `package`'s name table, inside structures and arrays too. Errors: runtime_name's texts.
[[nodiscard]] std::expected<runtime::Value, std::string> portable_call_value(
    const package::Package& package, const runtime::Value& value);

// The arguments of a call from code of `source` into a function of `target`: the very same
// list when both are one package, else a converted copy held in `converted`.
[[nodiscard]] std::expected<std::span<const runtime::Value>, std::string> portable_call_arguments(
    const package::Package& source, const package::Package& target,
    std::span<const runtime::Value> arguments, std::vector<runtime::Value>& converted);

// A copy of `value` with every object handle -1 (the running object), at any depth, replaced
// by `handle`.
[[nodiscard]] runtime::Value concrete_self_value(const runtime::Value& value, std::int32_t handle);
// Whether `value` holds the object handle -1 anywhere, inside structures and arrays too.
[[nodiscard]] bool holds_self(const runtime::Value& value);
// Replaces the object handle -1 in a call's out values by `handle`, the object the call ran
// on; an out value that then equals its argument is no change any more and is dropped.
void concrete_self_outputs(runtime::ArgumentOutputs& changed,
                           std::span<const runtime::Value> arguments, std::int32_t handle);

// Whether the world computes out-parameter values for a native of the native table: only
// GetAxes (229) and GetUnAxes (230) do; every other such native leaves its arguments as they were.
[[nodiscard]] bool native_writes_arguments(std::uint16_t native);

// The out-parameter values of a native the frame cannot compute: a copy of every argument,
// with GetAxes (229) and GetUnAxes (230) writing their three axes. Errors: the GetAxes text.
[[nodiscard]] std::expected<void, std::string> copy_native_output_arguments(
    std::uint16_t native, std::span<const runtime::Value> arguments,
    std::vector<runtime::Value>& outputs);

}  // namespace quorvel::world

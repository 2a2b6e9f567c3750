#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"
#include "runtime/world/object_id.h"

namespace quorvel::world {

// Classes that exist only in the engine, which a script names but no package exports: an
// identity of package "<native-class:Name>" and an export index no export can have.
inline constexpr std::uint64_t native_class_index = 18446744073709551615u;
[[nodiscard]] ObjectId native_class_token(std::string_view class_name);
// The class name a native-class token carries; none for any other identity.
[[nodiscard]] std::optional<std::string> native_class_name(const ObjectId& id);

// How the host's pseudo objects cast: the handle when the class name fits the object (the
// host console to any "...Console" class), else the none object; no answer for any other
// identity.
[[nodiscard]] std::optional<runtime::Value> host_cast_value(const ObjectId& identity,
                                                            std::string_view target_class,
                                                            std::int32_t handle);

}  // namespace quorvel::world

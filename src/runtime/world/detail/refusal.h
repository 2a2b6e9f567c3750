#pragma once

#include <expected>
#include <string>
#include <utility>

#include "runtime/world/error.h"

namespace quorvel::world::detail {

// The failed result of an operation that reports its failures as text: the text itself, or
// the display text of a world failure met on the way.
inline std::unexpected<std::string> refuse(std::string text) {
    return std::unexpected(std::move(text));
}
inline std::unexpected<std::string> refuse(const DispatchError& error) {
    return std::unexpected(error.to_string());
}

}  // namespace quorvel::world::detail

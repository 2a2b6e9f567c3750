#pragma once

#include <expected>
#include <utility>

#include "package/error.h"
#include "texture/error.h"

namespace quorvel::texture::detail {

// A package read's result with its failure wrapped as this library's, for QUORVEL_TRY.
template <typename T>
[[nodiscard]] std::expected<T, Error> lift(std::expected<T, package::Error> result) {
    if (!result) return std::unexpected(wrap(std::move(result.error())));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace quorvel::texture::detail

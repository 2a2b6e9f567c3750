#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace quorvel::base::detail {

template <typename T, typename E>
decltype(auto) take_value(std::expected<T, E>&& result) {
    if constexpr (std::is_void_v<T>)
        return;
    else
        return std::move(*result);
}

}  // namespace quorvel::base::detail

// Unwraps a std::expected or returns its error from the enclosing function, which must return
// a std::expected with the same error type. Across library layers, wrap the error instead.
//     const auto count = QUORVEL_TRY(reader.read_u32());
#define QUORVEL_TRY(expr)                                                        \
    ({                                                                           \
        auto&& quorvel_try_result_ = (expr);                                     \
        if (!quorvel_try_result_)                                                \
            return ::std::unexpected(::std::move(quorvel_try_result_).error());  \
        ::quorvel::base::detail::take_value(::std::move(quorvel_try_result_));   \
    })

#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

namespace quorvel::base {

// Arithmetic on values read from files: every sum, product and narrowing that a damaged file
// could push out of range goes through these and yields nothing on overflow.

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_add(T a, T b) {
    T out{};
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_sub(T a, T b) {
    T out{};
    if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
    return out;
}

template <std::integral T>
[[nodiscard]] constexpr std::optional<T> checked_mul(T a, T b) {
    T out{};
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The value as To when it fits exactly, otherwise nothing.
template <std::integral To, std::integral From>
[[nodiscard]] constexpr std::optional<To> checked_cast(From value) {
    if (!std::in_range<To>(value)) return std::nullopt;
    return static_cast<To>(value);
}

// Float to integer the way a cast in a memory-safe language behaves: NaN gives 0, values
// beyond the range saturate at its ends, everything else truncates toward zero.
template <std::integral To, std::floating_point From>
[[nodiscard]] constexpr To saturating_cast(From value) {
    if (value != value) return 0;
    if (value <= static_cast<From>(std::numeric_limits<To>::min()))
        return std::numeric_limits<To>::min();
    // The maximum of a wide integer rounds up when converted to float, so compare with >=.
    if (value >= static_cast<From>(std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

// Float to integer rounded to the nearest, ties to even (2.5 gives 2), then saturated as
// saturating_cast does. The physics step rounds this way wherever it rounds at all.
template <std::integral To, std::floating_point From>
[[nodiscard]] To saturating_round(From value) {
    return saturating_cast<To>(std::nearbyint(value));
}

// Two's-complement negation that wraps instead of overflowing (-INT_MIN == INT_MIN).
template <std::signed_integral T>
[[nodiscard]] constexpr T wrapping_neg(T value) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(U{0} - static_cast<U>(value));
}

template <std::integral T>
[[nodiscard]] constexpr T wrapping_add(T a, T b) {
    T out{};
    __builtin_add_overflow(a, b, &out);
    return out;
}

template <std::integral T>
[[nodiscard]] constexpr T wrapping_sub(T a, T b) {
    T out{};
    __builtin_sub_overflow(a, b, &out);
    return out;
}

template <std::integral T>
[[nodiscard]] constexpr T wrapping_mul(T a, T b) {
    T out{};
    __builtin_mul_overflow(a, b, &out);
    return out;
}

}  // namespace quorvel::base

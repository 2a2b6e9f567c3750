#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace quorvel::bench {

// Unwraps a result whose error has a message(); a failure ends the benchmark program.
template <typename T, typename E>
T must(std::expected<T, E> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

// Median wall time of `fn` over a few runs, for ratios to a floor measured in the same process.
template <typename Fn>
double median_ns(Fn&& fn, int runs = 9) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

// Median wall time of `fn(setup())` over a few runs, timing `fn` alone: for operations that
// consume their input, whose making is not part of the cost measured.
template <typename Setup, typename Fn>
double median_ns_after(Setup&& setup, Fn&& fn, int runs = 9) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto input = setup();
        const auto start = std::chrono::steady_clock::now();
        fn(std::move(input));
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

// One pass over the bytes: the floor every decoder of the same bytes is compared with.
inline std::uint64_t sum(std::span<const std::byte> bytes) {
    std::uint64_t total = 0;
    for (auto b : bytes) total += static_cast<std::uint8_t>(b);
    return total;
}

}  // namespace quorvel::bench

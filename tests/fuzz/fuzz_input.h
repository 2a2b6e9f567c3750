#pragma once

// Shared by the fuzz programs: the input opened as a package, a bound on how many exports one
// input may ask a decoder to read, and ways to use results so none is optimized away.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "package/package.h"

namespace quorvel::fuzz {

// Decoders are tried on at most this many exports of one input, so a package of thousands of
// tiny exports cannot make one run slow enough to mask a real hang.
inline constexpr std::size_t max_exports = 64;

// Makes the optimizer treat `value` as read.
template <typename T>
void keep(const T& value) {
    asm volatile("" : : "r"(&value) : "memory");
}

// Whether to print every decoder error (QUORVEL_FUZZ_VERBOSE set), for looking at what one
// input does; fuzzing itself runs quiet.
inline bool verbose() {
    static const bool on = std::getenv("QUORVEL_FUZZ_VERBOSE") != nullptr;
    return on;
}

// Uses a decoder's result: a value is kept, an error has its message built (formatting an
// error is part of what must not crash).
template <typename Expected>
bool settle(const Expected& result) {
    if (!result) {
        const std::string text = result.error().message();
        keep(text);
        if (verbose()) std::fprintf(stderr, "error: %s\n", text.c_str());
        return false;
    }
    if constexpr (!std::is_void_v<typename Expected::value_type>) keep(*result);
    return true;
}

// The input as an in-memory package; nothing when its summary is refused.
inline std::optional<package::Package> open_package(const std::uint8_t* data, std::size_t size) {
    std::vector<std::byte> bytes(size);
    std::copy_n(reinterpret_cast<const std::byte*>(data), size, bytes.data());
    auto opened = package::Package::from_bytes(std::move(bytes), "Fuzz.u");
    if (!settle(opened)) return std::nullopt;
    return std::move(*opened);
}

inline std::size_t export_limit(const package::Package& package) {
    return std::min(package.summary.exports.size(), max_exports);
}

// A fault the sanitizers cannot see (a broken promise of a decoder, a loop that stopped
// making progress): abort, so libFuzzer records the input like any crash.
[[noreturn]] inline void fail(const char* why) {
    std::fprintf(stderr, "fuzz check failed: %s\n", why);
    std::abort();
}

}  // namespace quorvel::fuzz

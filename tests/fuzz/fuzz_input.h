#pragma once

// Shared by the fuzz programs: the input opened as a package, a bound on how many exports one
// input may ask a decoder to read, a bound on the memory one input may make a decoder hold,
// and ways to use results so none is optimized away.


#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "package/package.h"

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// g++ ships the sanitizer runtime's allocator hooks without their header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* pointer);
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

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

namespace detail {

// Bytes held through malloc and operator new (the sanitizer's hooks see both, and the sound
// library's own allocations too), and the most held since the last reset. Signed: blocks
// allocated before the hooks were installed are freed through them too.
inline std::atomic<std::int64_t> held{0};
inline std::atomic<std::int64_t> peak{0};

inline void on_malloc(const volatile void*, std::size_t size) {
    const auto now = held.fetch_add(static_cast<std::int64_t>(size)) +
                     static_cast<std::int64_t>(size);
    auto seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

inline void on_free(const volatile void* pointer) {
    const void* block = const_cast<const void*>(pointer);
    if (__sanitizer_get_ownership(block) != 0)
        held.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(block)));
}

}  // namespace detail

// Fails the input when the most memory held while it ran (counted from this object's
// creation to its end) exceeds `factor` bytes per input byte plus `constant`. Decoders whose
// output can outgrow their input keep fixed budgets; the constant covers the largest of them
// that the program reaches, so an input that costs more is a blow-up the fuzzer reports, far
// below the process-wide memory limit. Create it first in LLVMFuzzerTestOneInput.
class MemoryBound {
public:
    explicit MemoryBound(std::size_t input_size, std::size_t factor = 256,
                         std::size_t constant = std::size_t{64} << 20)
        : m_limit{static_cast<std::int64_t>(input_size * factor + constant)} {
        static const bool installed = [] {
            __sanitizer_install_malloc_and_free_hooks(detail::on_malloc, detail::on_free);
            return true;
        }();
        keep(installed);
        m_start = detail::held.load();
        detail::peak.store(m_start);
    }
    MemoryBound(const MemoryBound&) = delete;
    MemoryBound& operator=(const MemoryBound&) = delete;

    ~MemoryBound() {
        const std::int64_t used = detail::peak.load() - m_start;
        if (verbose())
            std::fprintf(stderr, "held %lld bytes at most, allowed %lld\n",
                         static_cast<long long>(used), static_cast<long long>(m_limit));
        if (used > m_limit) {
            std::fprintf(stderr, "held %lld bytes at most, allowed %lld\n",
                         static_cast<long long>(used), static_cast<long long>(m_limit));
            fail("the input made a decoder hold more memory than its size allows");
        }
    }

private:
    std::int64_t m_limit;
    std::int64_t m_start = 0;
};

}  // namespace quorvel::fuzz

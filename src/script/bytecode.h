#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "package/object.h"
#include "package/summary.h"
#include "script/error.h"

namespace quorvel::script {

// What a function-call token calls, as read from the stored code.
struct NativeTarget {
    std::uint16_t number = 0;
    friend bool operator==(const NativeTarget&, const NativeTarget&) = default;
};
struct VirtualTarget {
    std::size_t name = 0;  // name index
    friend bool operator==(const VirtualTarget&, const VirtualTarget&) = default;
};
struct GlobalTarget {
    std::size_t name = 0;  // name index
    friend bool operator==(const GlobalTarget&, const GlobalTarget&) = default;
};
struct FinalTarget {
    package::ObjectReference function;
    friend bool operator==(const FinalTarget&, const FinalTarget&) = default;
};
using CallTarget = std::variant<NativeTarget, VirtualTarget, GlobalTarget, FinalTarget>;

// One token as the decoder met it. A token precedes the tokens of its operands.
struct Token {
    std::size_t offset = 0;  // of the token byte in Bytecode::code
    std::uint8_t depth = 0;  // 0 at statement level, +1 per enclosing token
    std::uint8_t opcode = 0;
    std::optional<CallTarget> call;
};

// Tokens nest at most this deep (depths 0 to 63).
inline constexpr std::size_t max_token_depth = 64;

// What the interpreter derives from a script's code once and keeps beside it (its statement
// table), opaque here. Filled on the script's first run; two threads filling it at once keep
// the first. A copy starts empty, since its code may be changed before it runs; the code of a
// script that has run must not change.
class DerivedCode {
public:
    using Deleter = void (*)(const void*);

    DerivedCode() = default;
    DerivedCode(const DerivedCode&) noexcept {}
    DerivedCode(DerivedCode&& other) noexcept
        : m_data{other.m_data.exchange(nullptr)}, m_deleter{other.m_deleter} {}
    DerivedCode& operator=(const DerivedCode& other) noexcept {
        if (this != &other) reset();
        return *this;
    }
    DerivedCode& operator=(DerivedCode&& other) noexcept {
        if (this != &other) {
            reset();
            m_data = other.m_data.exchange(nullptr);
            m_deleter = other.m_deleter;
        }
        return *this;
    }
    ~DerivedCode() { reset(); }

    [[nodiscard]] const void* get() const { return m_data.load(std::memory_order_acquire); }
    // Keeps `data` (freed by `deleter`) unless some is kept already, in which case `data` is
    // freed; returns what is kept.
    const void* keep(const void* data, Deleter deleter) const {
        const void* expected = nullptr;
        if (m_data.compare_exchange_strong(expected, data, std::memory_order_acq_rel)) {
            m_deleter = deleter;
            return data;
        }
        deleter(data);
        return expected;
    }

private:
    void reset() {
        if (const void* data = m_data.exchange(nullptr)) m_deleter(data);
    }

    mutable std::atomic<const void*> m_data{nullptr};
    mutable Deleter m_deleter = nullptr;
};

// One structure's script in the form the interpreter runs: every compact object or name
// reference widened to four little-endian bytes, so that jump targets, skip sizes and label
// offsets (which count bytes of this form) hold as stored.
struct Bytecode {
    std::vector<std::uint8_t> code;
    std::vector<Token> tokens;  // in reading order
    std::size_t raw_size = 0;   // package bytes the script occupied
    std::uint16_t package_version = 0;
    DerivedCode derived;  // the interpreter's, built from `code` on the first run

    // Decodes `script_size` bytes of in-memory code from `in`, which is left after the
    // script. Errors: BytecodeSize, UnknownToken, RecursionLimit, and package read errors.
    [[nodiscard]] static std::expected<Bytecode, Error> decode(package::ObjectReader& in,
                                                               std::uint32_t script_size);
};

}  // namespace quorvel::script

#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quorvel::runtime {

// What a call token names: a native number, a virtual function by name index, a final
// function by object reference, or a global function by name index. Small; copied freely.
struct NativeCall {
    std::uint16_t number = 0;
    friend bool operator==(const NativeCall&, const NativeCall&) = default;
};
struct VirtualCall {
    std::int32_t name = 0;
    friend bool operator==(const VirtualCall&, const VirtualCall&) = default;
};
struct FinalCall {
    std::int32_t function = 0;
    friend bool operator==(const FinalCall&, const FinalCall&) = default;
};
struct GlobalCall {
    std::int32_t name = 0;
    friend bool operator==(const GlobalCall&, const GlobalCall&) = default;
};

using FunctionCall = std::variant<NativeCall, VirtualCall, FinalCall, GlobalCall>;

// The form messages print: "Native(130)", "Virtual(12)", "Final(-5)", "Global(7)".
[[nodiscard]] std::string debug_text(const FunctionCall& call);

}  // namespace quorvel::runtime

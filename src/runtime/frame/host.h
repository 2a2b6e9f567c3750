#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/frame/function_call.h"
#include "runtime/value.h"

namespace quorvel::runtime {

// The context handle that stands for the running object (handle -1, all bits set).
inline constexpr std::uint32_t self_handle = 0xFFFF'FFFFu;

// What a frame asks of its host: calls, casts, object and name texts, object constants and
// other objects' fields. Requests go one at a time, in evaluation order. A call's arguments
// are the frame's own storage, valid until the host answers: a host that keeps them copies them.
struct FrameRequest {
    struct Call {
        std::uint32_t context = self_handle;
        FunctionCall call;
        std::span<const Value> arguments;
    };
    // The call of a ForEach statement; argument 1, the loop variable, is sent as None.
    struct IteratorCall {
        std::uint32_t context = self_handle;
        FunctionCall call;
        std::span<const Value> arguments;
    };
    struct DynamicCast {
        std::int32_t class_reference = 0;
        Value value;
    };
    struct MetaCast {
        std::int32_t class_reference = 0;
        Value value;
    };
    struct ObjectToString {
        Value value;
    };
    struct NameText {
        Value name;
    };
    struct ObjectReference {
        std::int32_t reference = 0;
    };
    struct ContextField {
        std::uint32_t context = self_handle;
        std::int32_t property = 0;
    };
    struct ContextDefaultField {
        std::uint32_t context = self_handle;
        std::int32_t property = 0;
    };
    struct SetContextField {
        std::uint32_t context = self_handle;
        std::int32_t property = 0;
        Value value;
    };
    struct SetContextDefaultField {
        std::uint32_t context = self_handle;
        std::int32_t property = 0;
        Value value;
    };

    std::variant<Call, IteratorCall, DynamicCast, MetaCast, ObjectToString, NameText,
                 ObjectReference, ContextField, ContextDefaultField, SetContextField,
                 SetContextDefaultField>
        kind;
};

// New values for out-parameters, by argument index.
using ArgumentOutputs = std::vector<std::pair<std::uint32_t, Value>>;

// One element of an iterator function's result list: further out-parameters, then the value
// for the loop variable.
struct IteratorValue {
    ArgumentOutputs outputs;
    Value value;
};

// The host's answer to a request.
struct FrameResponse {
    struct Value {
        runtime::Value value;
    };
    struct ValueWithOutputs {
        ArgumentOutputs outputs;
        runtime::Value value;
    };
    struct Iterator {
        std::vector<IteratorValue> values;
    };
    // A call's result after which state code must stop for now.
    struct Latent {
        runtime::Value value;
    };

    std::variant<Value, ValueWithOutputs, Iterator, Latent> kind;

    // The value of any reply but an iterator list ("regular call returned an iterator").
    [[nodiscard]] std::expected<runtime::Value, std::string> into_value() &&;
    // The list of an iterator reply ("iterator call returned a regular value" otherwise).
    [[nodiscard]] std::expected<std::vector<IteratorValue>, std::string> into_iterator() &&;
};

// A reply, or the host's failure as text.
using FrameReply = std::expected<FrameResponse, std::string>;

// The world's request handler for one run of a frame. The frame holds it exclusively for the
// whole run; a script call made through it runs to completion before the frame continues.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    [[nodiscard]] virtual FrameReply handle(FrameRequest request) = 0;
};

}  // namespace quorvel::runtime

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "runtime/frame/function_call.h"

namespace quorvel::runtime {

// Why running bytecode failed. Offsets are positions in the decoded code of the running
// function; none of these has an underlying cause.
struct UnexpectedEnd {
    std::size_t offset, needed;
    QUORVEL_FIELDS(offset, needed)
};
struct UnsupportedOpcode {
    std::uint8_t opcode;
    std::size_t offset;
    QUORVEL_FIELDS(opcode, offset)
};
struct InvalidJump {
    std::size_t target, length;
    QUORVEL_FIELDS(target, length)
};
struct ExpectedCase {
    std::size_t offset;
    std::uint8_t opcode;
    QUORVEL_FIELDS(offset, opcode)
};
struct StepLimit {
    std::size_t limit;
    QUORVEL_FIELDS(limit)
};
struct ExpressionDepth {
    std::size_t offset;
    QUORVEL_FIELDS(offset)
};
// `expected` describes what the operation needed ("boolean-compatible" or a kind name);
// `actual` is the kind name of the value it got. Both are static texts.
struct Type {
    std::string_view expected, actual;
    QUORVEL_FIELDS(expected, actual)
};
struct NotAssignable {};
struct ArrayIndex {
    std::int32_t index;
    std::size_t length;
    QUORVEL_FIELDS(index, length)
};
struct MissingIterator {};
struct UnexpectedStateControl {};
struct MissingStructMember {
    std::int32_t field;
    QUORVEL_FIELDS(field)
};
struct UnsupportedContext {
    std::int32_t object;
    QUORVEL_FIELDS(object)
};
struct Context {
    std::string message;
    QUORVEL_FIELDS(message)
};
struct Call {
    FunctionCall call;
    std::string message;
    QUORVEL_FIELDS(call, message)
};
// A write would nest values more than `limit` levels deep.
struct ValueDepth {
    std::size_t limit;
    QUORVEL_FIELDS(limit)
};
// One run created or copied more than `budget` bytes of values.
struct ValueMemory {
    std::size_t budget;
    QUORVEL_FIELDS(budget)
};

// The interpreter's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<
          Error, std::variant<UnexpectedEnd, UnsupportedOpcode, InvalidJump, ExpectedCase,
                              StepLimit, ExpressionDepth, Type, NotAssignable, ArrayIndex,
                              MissingIterator, UnexpectedStateControl, MissingStructMember,
                              UnsupportedContext, Context, Call, ValueDepth, ValueMemory>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::runtime

QUORVEL_DECLARE_ERROR(quorvel::runtime::Error);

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
};
struct UnsupportedOpcode {
    std::uint8_t opcode;
    std::size_t offset;
};
struct InvalidJump {
    std::size_t target, length;
};
struct ExpectedCase {
    std::size_t offset;
    std::uint8_t opcode;
};
struct StepLimit {
    std::size_t limit;
};
struct ExpressionDepth {
    std::size_t offset;
};
// `expected` describes what the operation needed ("boolean-compatible" or a kind name);
// `actual` is the kind name of the value it got. Both are static texts.
struct Type {
    std::string_view expected, actual;
};
struct NotAssignable {};
struct ArrayIndex {
    std::int32_t index;
    std::size_t length;
};
struct MissingIterator {};
struct UnexpectedStateControl {};
struct MissingStructMember {
    std::int32_t field;
};
struct UnsupportedContext {
    std::int32_t object;
};
struct Context {
    std::string message;
};
struct Call {
    FunctionCall call;
    std::string message;
};
// A write would nest values more than `limit` levels deep.
struct ValueDepth {
    std::size_t limit;
};
// One run created or copied more than `budget` bytes of values.
struct ValueMemory {
    std::size_t budget;
};

std::string failure_text(const UnexpectedEnd&);
std::string failure_text(const UnsupportedOpcode&);
std::string failure_text(const InvalidJump&);
std::string failure_text(const ExpectedCase&);
std::string failure_text(const StepLimit&);
std::string failure_text(const ExpressionDepth&);
std::string failure_text(const Type&);
std::string failure_text(const NotAssignable&);
std::string failure_text(const ArrayIndex&);
std::string failure_text(const MissingIterator&);
std::string failure_text(const UnexpectedStateControl&);
std::string failure_text(const MissingStructMember&);
std::string failure_text(const UnsupportedContext&);
std::string failure_text(const Context&);
std::string failure_text(const Call&);
std::string failure_text(const ValueDepth&);
std::string failure_text(const ValueMemory&);

std::string failure_debug(const UnexpectedEnd&);
std::string failure_debug(const UnsupportedOpcode&);
std::string failure_debug(const InvalidJump&);
std::string failure_debug(const ExpectedCase&);
std::string failure_debug(const StepLimit&);
std::string failure_debug(const ExpressionDepth&);
std::string failure_debug(const Type&);
std::string failure_debug(const NotAssignable&);
std::string failure_debug(const ArrayIndex&);
std::string failure_debug(const MissingIterator&);
std::string failure_debug(const UnexpectedStateControl&);
std::string failure_debug(const MissingStructMember&);
std::string failure_debug(const UnsupportedContext&);
std::string failure_debug(const Context&);
std::string failure_debug(const Call&);
std::string failure_debug(const ValueDepth&);
std::string failure_debug(const ValueMemory&);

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

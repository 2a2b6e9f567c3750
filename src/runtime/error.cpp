#include "runtime/error.h"

#include <fmt/format.h>

namespace quorvel::runtime {

std::string failure_text(const UnexpectedEnd& e) {
    return fmt::format("bytecode ended while reading {} bytes at execution offset {:#x}",
                       e.needed, e.offset);
}

std::string failure_text(const UnsupportedOpcode& e) {
    return fmt::format("unsupported script opcode {:#04x} at execution offset {:#x}", e.opcode,
                       e.offset);
}

std::string failure_text(const InvalidJump& e) {
    return fmt::format("script jump target {:#x} is outside {} execution bytes", e.target,
                       e.length);
}

std::string failure_text(const ExpectedCase& e) {
    return fmt::format("expected Case at execution offset {:#x}, found opcode {:#04x}", e.offset,
                       e.opcode);
}

std::string failure_text(const StepLimit& e) {
    return fmt::format("script exceeded its {}-instruction execution limit", e.limit);
}

std::string failure_text(const ExpressionDepth& e) {
    return fmt::format("script expression depth exceeds 64 at execution offset {:#x}", e.offset);
}

std::string failure_text(const Type& e) {
    return fmt::format("expected {} value, found {}", e.expected, e.actual);
}

std::string failure_text(const NotAssignable&) { return "assignment target is not a variable"; }

std::string failure_text(const ArrayIndex& e) {
    return fmt::format("array index {} is outside array length {}", e.index, e.length);
}

std::string failure_text(const MissingIterator&) {
    return "iterator control flow has no active iterator";
}

std::string failure_text(const UnexpectedStateControl&) {
    return "state-only control flow was used in a function frame";
}

std::string failure_text(const MissingStructMember& e) {
    return fmt::format("struct member field {} is not initialized", e.field);
}

std::string failure_text(const UnsupportedContext& e) {
    return fmt::format("object context {} is not addressable by this runtime", e.object);
}

std::string failure_text(const Context& e) {
    return fmt::format("context operation failed: {}", e.message);
}

std::string failure_text(const Call& e) {
    return fmt::format("{} failed: {}", debug_text(e.call), e.message);
}

std::string failure_text(const ValueDepth& e) {
    return fmt::format("script value nests deeper than {} levels", e.limit);
}

std::string failure_text(const ValueMemory& e) {
    return fmt::format("script values exceeded their {}-byte memory budget", e.budget);
}

using base::DebugStruct;

std::string failure_debug(const UnexpectedEnd& e) {
    return DebugStruct{"UnexpectedEnd"}
        .field("offset", e.offset)
        .field("needed", e.needed)
        .finish();
}
std::string failure_debug(const UnsupportedOpcode& e) {
    return DebugStruct{"UnsupportedOpcode"}
        .field("opcode", e.opcode)
        .field("offset", e.offset)
        .finish();
}
std::string failure_debug(const InvalidJump& e) {
    return DebugStruct{"InvalidJump"}.field("target", e.target).field("length", e.length).finish();
}
std::string failure_debug(const ExpectedCase& e) {
    return DebugStruct{"ExpectedCase"}.field("offset", e.offset).field("opcode", e.opcode).finish();
}
std::string failure_debug(const StepLimit& e) {
    return DebugStruct{"StepLimit"}.field("limit", e.limit).finish();
}
std::string failure_debug(const ExpressionDepth& e) {
    return DebugStruct{"ExpressionDepth"}.field("offset", e.offset).finish();
}
std::string failure_debug(const Type& e) {
    return DebugStruct{"Type"}.field("expected", e.expected).field("actual", e.actual).finish();
}
std::string failure_debug(const NotAssignable&) { return "NotAssignable"; }
std::string failure_debug(const ArrayIndex& e) {
    return DebugStruct{"ArrayIndex"}.field("index", e.index).field("length", e.length).finish();
}
std::string failure_debug(const MissingIterator&) { return "MissingIterator"; }
std::string failure_debug(const UnexpectedStateControl&) { return "UnexpectedStateControl"; }
std::string failure_debug(const MissingStructMember& e) {
    return DebugStruct{"MissingStructMember"}.field("field", e.field).finish();
}
std::string failure_debug(const UnsupportedContext& e) {
    return DebugStruct{"UnsupportedContext"}.field("object", e.object).finish();
}
std::string failure_debug(const Context& e) {
    return DebugStruct{"Context"}.field("message", e.message).finish();
}
std::string failure_debug(const Call& e) {
    return DebugStruct{"Call"}
        .field("call", debug_text(e.call))
        .field("message", e.message)
        .finish();
}

std::string failure_debug(const ValueDepth& e) {
    return DebugStruct{"ValueDepth"}.field("limit", e.limit).finish();
}
std::string failure_debug(const ValueMemory& e) {
    return DebugStruct{"ValueMemory"}.field("budget", e.budget).finish();
}

}  // namespace quorvel::runtime

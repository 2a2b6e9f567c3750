/*
 * Turns each runtime script failure into its message text with fmt. Offsets and targets print as
 * hexadecimal with a 0x prefix, and counts and limits as plain decimals.
 */
#include "runtime/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::runtime {

std::string failure_text(const UnexpectedEnd& e) {
    return fmt::format("bytecode ended while reading {} bytes at execution offset {:#x}",
                       e.needed, e.offset);
}

std::string failure_text(const UnsupportedOpcode& e) {
    // {:#04x} pads to four characters counting the 0x, so opcode 5 prints as 0x05, while the
    // offset's {:#x} prints 16 as 0x10.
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
    // The limit prints as a plain decimal inside the hyphenated phrase, so a limit of 1000 reads
    // "its 1000-instruction execution limit".
    return fmt::format("script exceeded its {}-instruction execution limit", e.limit);
}

std::string failure_text(const ExpressionDepth& e) {
    // The text states 64 itself; only the offset comes from the error.
    return fmt::format("script expression depth exceeds 64 at execution offset {:#x}", e.offset);
}

std::string failure_text(const Type& e) {
    return fmt::format("expected {} value, found {}", e.expected, e.actual);
}

// Reads no fields, so the text is the same for every such failure.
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
    // Names the call through debug_text before the call's own message.
    return fmt::format("{} failed: {}", debug_text(e.call), e.message);
}

std::string failure_text(const ValueDepth& e) {
    return fmt::format("script value nests deeper than {} levels", e.limit);
}

std::string failure_text(const ValueMemory& e) {
    return fmt::format("script values exceeded their {}-byte memory budget", e.budget);
}

}  // namespace quorvel::runtime

QUORVEL_DEFINE_ERROR(quorvel::runtime::Error);

/*
 * Checks that each runtime Error alternative formats its exact message and wraps no source error.
 * Offsets are printed in hex and counts in decimal, so a change to either format breaks the rows
 * that use it.
 */
#include "runtime/error.h"

#include <gtest/gtest.h>

namespace quorvel::runtime {
namespace {

TEST(RuntimeError, MessagesAreExact) {
    struct Case {
        Error error;
        const char* message;
    };
    // ExpressionDepth holds only an offset: the 64 in its message is not a field, and the offset
    // 26 prints as 0x1a. A Call error names the kind of call and its number, negative numbers
    // included.
    const Case cases[] = {
        {Error{UnexpectedEnd{0x1a, 4}},
         "bytecode ended while reading 4 bytes at execution offset 0x1a"},
        {Error{UnsupportedOpcode{0x09, 0x1f}},
         "unsupported script opcode 0x09 at execution offset 0x1f"},
        {Error{InvalidJump{0x100, 12}}, "script jump target 0x100 is outside 12 execution bytes"},
        {Error{ExpectedCase{0, 0xab}}, "expected Case at execution offset 0x0, found opcode 0xab"},
        {Error{StepLimit{100000}}, "script exceeded its 100000-instruction execution limit"},
        {Error{ExpressionDepth{26}}, "script expression depth exceeds 64 at execution offset 0x1a"},
        {Error{Type{"boolean-compatible", "vector"}},
         "expected boolean-compatible value, found vector"},
        {Error{NotAssignable{}}, "assignment target is not a variable"},
        {Error{ArrayIndex{-1, 3}}, "array index -1 is outside array length 3"},
        {Error{MissingIterator{}}, "iterator control flow has no active iterator"},
        {Error{UnexpectedStateControl{}}, "state-only control flow was used in a function frame"},
        {Error{MissingStructMember{-7}}, "struct member field -7 is not initialized"},
        {Error{UnsupportedContext{42}}, "object context 42 is not addressable by this runtime"},
        {Error{Context{"no actor"}}, "context operation failed: no actor"},
        {Error{Call{NativeCall{130}, "boom"}}, "Native(130) failed: boom"},
        {Error{Call{VirtualCall{12}, "x"}}, "Virtual(12) failed: x"},
        {Error{Call{FinalCall{-5}, "x"}}, "Final(-5) failed: x"},
        {Error{Call{GlobalCall{7}, "x"}}, "Global(7) failed: x"},
        {Error{ValueDepth{64}}, "script value nests deeper than 64 levels"},
        {Error{ValueMemory{1024}}, "script values exceeded their 1024-byte memory budget"},
    };
    for (const auto& c : cases) {
        // message() is compared as a whole string, so any change of wording must update this
        // table.
        EXPECT_EQ(c.error.message(), c.message);
        // None of these errors wraps another one, so source() is empty for every row.
        EXPECT_FALSE(c.error.source());
    }
}

}  // namespace
}  // namespace quorvel::runtime

/*
 * Checks that each script error renders its exact message text and carries no cause. It also
 * checks that wrapping a package error keeps that error's message unchanged and reports the same
 * cause the package error reports.
 */
#include "script/error.h"

#include <gtest/gtest.h>

namespace quorvel::script {
namespace {

TEST(ScriptError, MessagesAreExact) {
    const auto engine = package::make_shared_text("Engine");
    struct Case {
        Error error;
        const char* message;
    };
    // Field order does not follow message order. BytecodeSize{engine, 0x1a0, 40, 41} lists
    // expected 40 before decoded 41, but the message reads "decoded to 41 bytes, expected 40".
    // Offsets print as unpadded lower-case hex, so decoded offset 7 appears as 0x7.
    const Case cases[] = {
        {Error{UnsupportedExportClass{engine, 12, "TextBuffer"}},
         "`Engine` export 12 is unsupported script metadata `TextBuffer`"},
        {Error{BytecodeSize{engine, 0x1a0, 40, 41}},
         "`Engine` bytecode at 0x1a0 decoded to 41 bytes, expected 40"},
        {Error{UnknownToken{engine, 0x35, 0x2f, 7}},
         "`Engine` has unknown script token 0x35 at raw byte 0x2f (decoded offset 0x7)"},
        {Error{RecursionLimit{engine, 0x100, 0x40}},
         "`Engine` script nesting exceeds 64 expressions at raw byte 0x100 (decoded offset 0x40)"},
        {Error{InvalidCount{engine, "class dependencies", -1, 0x44}},
         "`Engine` has invalid class dependencies count -1 at byte 0x44"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        // None of the script-level error kinds has an underlying cause.
        EXPECT_FALSE(c.error.source());
    }
}

TEST(ScriptError, PackageErrorsPassThroughWhole) {
    const auto engine = package::make_shared_text("Engine");
    const package::Error end{package::UnexpectedEnd{engine, 0x10, 4, 0x12}};
    const Error wrapped{end};
    // The wrapper adds no prefix or context of its own.
    EXPECT_EQ(wrapped.message(), end.message());
    EXPECT_FALSE(wrapped.source());

    // The cause of the package error (here a UTF-16 decoding error) is the wrapper's cause.
    const package::Error utf16{package::InvalidUtf16{engine, 0x20, base::Utf16Error{0xD800, 3}}};
    // A package error that has a cause lets the test check that the cause is forwarded rather than
    // dropped.
    const Error with_cause{utf16};
    EXPECT_EQ(with_cause.message(), utf16.message());
    ASSERT_TRUE(with_cause.source());
    // The wrapper reports the package error's own cause, not the package error itself.
    EXPECT_EQ(with_cause.source(), utf16.source());
}

}  // namespace
}  // namespace quorvel::script

/*
 * Tests the text of every ResolveError variant and how a wrapped package error passes its message,
 * source and debug form through. Each case builds one variant directly and compares message() with
 * the expected sentence; debug() serves only as the trace label. The last test checks that the
 * cause's error code appears as source() only when a package read error carried one.
 */
#include "package/resolve_error.h"

#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace quorvel::package {
namespace {

TEST(ResolveError, Messages) {
    struct Case {
        ResolveError error;
        const char* message;
    };
    // Paths that are not valid UTF-8 are printed with U+FFFD in place of the bad byte, and the Io
    // variant's third argument switches the wording from read to write.
    const Case cases[] = {
        {ResolveError{resolve::Io{"/s/Quorvel.ini", std::make_error_code(std::errc::io_error)}},
         "failed to read `/s/Quorvel.ini`"},
        {ResolveError{resolve::MissingSystemDirectory{"/g"}},
         "game root `/g` has no System directory"},
        {ResolveError{resolve::MissingDefaultIni{"/g/System"}},
         "System directory `/g/System` has no Default.ini"},
        {ResolveError{resolve::InvalidLanguageCode{"/g/System/Default.ini", "fr.ca"}},
         "Default.ini `/g/System/Default.ini` has invalid language code `fr.ca`"},
        {ResolveError{resolve::UnavailableLanguage{"esp", "int, fre"}},
         "language `esp` is not available; available languages: int, fre"},
        {ResolveError{resolve::MissingPackagePaths{}},
         "Default.ini has no [Core.System] Paths entries"},
        {ResolveError{resolve::InvalidPackagePath{"/g/Maps/.."}},
         "`/g/Maps/..` is not a valid package path"},
        {ResolveError{resolve::InvalidConfigName{"sys.tem"}},
         "`sys.tem` is not a valid configuration name"},
        {ResolveError{resolve::InvalidConfigPath{"/"}}, "`/` is not a valid configuration path"},
        {ResolveError{resolve::MissingPackage{"Engine"}},
         "could not find package `Engine` in the configured paths"},
        {ResolveError{resolve::InvalidImportIndex{7, 3}}, "import index 7 is outside the 3 imports"},
        {ResolveError{resolve::ImportWithoutPackage{2}},
         "import 2 has no package at the root of its outer chain"},
        {ResolveError{resolve::OuterCycle{4}}, "import 4 has a cyclic outer chain"},
        {ResolveError{resolve::MissingObject{"Engine", "Texture", "Inner.Outer.Name"}},
         "package `Engine` has no Texture export named `Inner.Outer.Name`"},
        {ResolveError{resolve::InvalidObjectPath{"Engine", 5}},
         "package `Engine` export 5 has an invalid outer path"},
        {ResolveError{resolve::Io{"/g/bad\xff", std::make_error_code(std::errc::io_error)}},
         "failed to read `/g/bad\uFFFD`"},
        {ResolveError{resolve::Io{"/s/Quorvel.ini",
                                  std::make_error_code(std::errc::no_space_on_device), true}},
         "failed to write `/s/Quorvel.ini`"},
    };
    // The debug form labels each case, so a failure names the variant that produced the wrong
    // message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.debug());
        EXPECT_EQ(c.error.message(), c.message);
    }
}

// A wrapped package error adds no text of its own: message() is the inner message, source() is the
// inner cause's text, and only debug() shows the Package wrapper.
TEST(ResolveError, PackageFailurePassesThroughWithItsCause) {
    const auto cause = std::make_error_code(std::errc::permission_denied);
    const Error read{Io{"/g/System/Engine.u", cause}};
    const ResolveError wrapped{resolve::Package{read}};
    EXPECT_EQ(wrapped.message(), read.message());
    EXPECT_EQ(wrapped.source(), cause.message());
    EXPECT_EQ(wrapped.debug(), "Package(" + read.debug() + ")");

    // Errors with no underlying error code, wrapped or not, have no source.
    const ResolveError no_cause{resolve::Package{Error{InvalidMagic{nullptr, 1, 2}}}};
    EXPECT_EQ(no_cause.source(), std::nullopt);
    EXPECT_EQ(ResolveError{resolve::OuterCycle{1}}.source(), std::nullopt);
}

}  // namespace
}  // namespace quorvel::package

/*
 * Tests ErrorBase, where an error type holds a variant of failure structs. debug renders the
 * active struct's name and the fields listed by QUORVEL_FIELDS, while message uses that struct's
 * failure_text plus any context. A wrapping layer holds a lower error as a field, and source
 * passes a kept system error through it.
 */
#include "base/error.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <gtest/gtest.h>

#include "base/error_define.h"

namespace quorvel::base_test {

enum class Mode { Read, Write };
// Gives the enum field in Values its name in the debug text.
std::string_view debug_text(Mode mode) { return mode == Mode::Read ? "Read" : "Write"; }

struct Bare {};
// With one field, debug uses tuple form, Count(-3). With none it is the bare name, and with
// several it uses braces with field names.
struct Count {
    std::int32_t count;
    QUORVEL_FIELDS(count)
};
struct Span {
    std::string_view field;
    std::uint8_t kind;
    std::size_t offset, size;
    bool exact;
    QUORVEL_FIELDS(field, kind, offset, size, exact)
};
struct Text {
    std::shared_ptr<const std::string> package;
    std::string name;
    std::filesystem::path path;
    std::error_code source;
    QUORVEL_FIELDS(package, name, path, source)
};
struct Values {
    float scale;
    std::array<float, 3> location;
    std::array<char, 4> code;
    Mode mode;
    QUORVEL_FIELDS(scale, location, code, mode)
};
struct Keyword {
    std::size_t export_index;
    std::string class_name;
    // The label text replaces the field names, so export_index prints as export and class_name as
    // class.
    QUORVEL_LABELED_FIELDS("export, class", export_index, class_name)
};

std::string failure_text(const Bare&) { return "bare"; }
std::string failure_text(const Count&) { return "count"; }
std::string failure_text(const Span&) { return "span"; }
std::string failure_text(const Text&) { return "text"; }
std::string failure_text(const Values&) { return "values"; }
std::string failure_text(const Keyword&) { return "keyword"; }

class Error
    : public base::ErrorBase<Error, std::variant<Bare, Count, Span, Text, Values, Keyword>> {
public:
    using ErrorBase::ErrorBase;
};

// A layer above, wrapping the error below whole.
struct Lower {
    Error source;
    QUORVEL_FIELDS(source)
};
// The wrapper's message is the inner message, context included.
std::string failure_text(const Lower& e) { return e.source.message(); }

class UpperError : public base::ErrorBase<UpperError, std::variant<Lower>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::base_test

QUORVEL_DEFINE_ERROR(quorvel::base_test::Error);
QUORVEL_DEFINE_ERROR(quorvel::base_test::UpperError);

namespace quorvel::base_test {
namespace {

// Strings print quoted and escaped, and invalid UTF-8 in a path shows as a replacement mark. A
// null pointer and an empty error code print as "" and "Success". Floats always keep a fraction or
// NaN, a char array escapes non-printable bytes, and the enum uses debug_text.
TEST(ErrorDebug, ListsFieldsInDeclarationOrder) {
    const auto shared = std::make_shared<const std::string>("Engine.u");
    const std::array<float, 3> location{1.0f, std::nanf(""), -0.5f};
    const struct Case {
        Error error;
        std::string_view debug;
    } cases[] = {
        {Error{Bare{}}, "Bare"},
        {Error{Count{-3}}, "Count(-3)"},
        {Error{Span{"mip pixels", 200, 16, 4, false}},
         R"(Span { field: "mip pixels", kind: 200, offset: 16, size: 4, exact: false })"},
        {Error{Text{shared, "a \"b\"\n", "/g/bad\xff", std::make_error_code(std::errc::io_error)}},
         R"(Text { package: "Engine.u", name: "a \"b\"\n", path: "/g/bad�", )"
         R"(source: "Input/output error" })"},
        {Error{Text{nullptr, "", {}, {}}},
         R"(Text { package: "", name: "", path: "", source: "Success" })"},
        {Error{Values{2.0f, location, {'D', 'X', 'T', '\x01'}, Mode::Write}},
         R"(Values { scale: 2.0, location: [1.0, NaN, -0.5], code: "DXT\x01", mode: Write })"},
        {Error{Keyword{7, "Texture"}}, R"(Keyword { export: 7, class: "Texture" })"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.debug(), c.debug);
}

TEST(ErrorDebug, NestsTheWrappedErrorsFormAndCause) {
    auto inner = Error{Count{2}}.with_context("reading");
    const UpperError outer{Lower{std::move(inner)}};
    // Context added with with_context appears in the message but not in the debug form.
    EXPECT_EQ(outer.debug(), "Lower(Count(2))");
    // The debugging form leaves the context out; the message keeps it.
    EXPECT_EQ(outer.message(), "reading: count");
    // With no system error kept, there is no cause.
    EXPECT_EQ(outer.source(), std::nullopt);

    // A kept OS error is the cause, and passes through a wrapping layer unchanged.
    const auto io = std::make_error_code(std::errc::permission_denied);
    const Error read{Text{nullptr, "x", "x.u", io}};
    EXPECT_EQ(read.source(), io.message());
    EXPECT_EQ(UpperError{Lower{read}}.source(), io.message());
}

}  // namespace
}  // namespace quorvel::base_test

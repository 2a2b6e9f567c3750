#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

// The shape every library's error takes: one variant alternative per failure, each a plain
// struct with its own fixed English text, plus the context lines callers add on the way out.
// package/error.h and error.cpp show it whole; in short, the library's error.h holds
//
//     struct Io {
//         std::string path;
//         std::error_code source;       // a kept cause is named `source`
//         QUORVEL_FIELDS(path, source)  // every field once, in declaration order
//     };
//     struct MissingLevel {};           // a failure without fields lists nothing
//     class Error : public base::ErrorBase<Error, std::variant<Io, MissingLevel>> {
//     public:
//         using ErrorBase::ErrorBase;
//     };
//     }  // namespace quorvel::package
//     QUORVEL_DECLARE_ERROR(quorvel::package::Error);
//
// and its error.cpp, the one file that makes the error's text(), debug() and source():
//
//     #include "base/error_define.h"
//     std::string failure_text(const Io& e) { return "could not read " + e.path; }
//     std::string failure_text(const MissingLevel&) { return "failed to find the level"; }
//     }  // namespace quorvel::package
//     QUORVEL_DEFINE_ERROR(quorvel::package::Error);
//
// A failure without a text does not compile. The debugging form is made from the field lists:
// `Io { path: "x.u", source: "No such file or directory" }`, `MissingLevel`, and for a single
// field `Package(<the wrapped error's own form>)`. The cause is what `source` keeps.

// Lists a failure's fields for its debugging form: their labels and a visit of their values.
// A field whose label cannot be its member name (`export` and `class` are keywords) is
// labelled by hand with the second form:
//     QUORVEL_LABELED_FIELDS("package, export, class", package, export_index, class_name)
#define QUORVEL_FIELDS(...) QUORVEL_LABELED_FIELDS(#__VA_ARGS__, __VA_ARGS__)
#define QUORVEL_LABELED_FIELDS(labels, ...)                  \
    static constexpr std::string_view field_labels = labels; \
    template <typename Visit>                                \
    void visit_fields(Visit&& visit) const {                 \
        visit(__VA_ARGS__);                                  \
    }

// Says, after the error's namespace in its error.h, that text(), debug() and source() are
// made in its error.cpp by QUORVEL_DEFINE_ERROR (base/error_define.h), and nowhere else.
#define QUORVEL_DECLARE_ERROR(Error) \
    extern template class quorvel::base::ErrorBase<Error, Error::Kind>

namespace quorvel::base {

// See above. text(), debug() and source() visit every alternative: they are made once, in the
// library's error.cpp, not in every file that reports an error.
template <typename Derived, typename KindVariant>
class ErrorBase {
public:
    using Kind = KindVariant;

    explicit ErrorBase(Kind kind) : m_kind{std::move(kind)} {}

    [[nodiscard]] const Kind& kind() const { return m_kind; }

    template <typename F>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<F>(m_kind);
    }

    template <typename F>
    [[nodiscard]] const F* get_if() const {
        return std::get_if<F>(&m_kind);
    }

    // The failure's own fixed text, without context.
    [[nodiscard]] std::string text() const;

    // The whole chain: context lines outermost first, then the failure's text.
    [[nodiscard]] std::string message() const {
        std::string out = text();
        for (const auto& step : m_context) out = fmt::format("{}: {}", step, out);
        return out;
    }

    // The debugging form: the failure's name and fields, without context.
    [[nodiscard]] std::string debug() const;

    // The text of the underlying cause (an OS error, a decoding error), when there is one.
    [[nodiscard]] std::optional<std::string> source() const;

    // Adds one step of context ("loading level 'x'"), innermost first.
    [[nodiscard]] Derived with_context(std::string step) && {
        m_context.push_back(std::move(step));
        return std::move(static_cast<Derived&>(*this));
    }

    [[nodiscard]] const std::vector<std::string>& context() const { return m_context; }

private:
    Kind m_kind;
    std::vector<std::string> m_context;  // innermost first
};

}  // namespace quorvel::base

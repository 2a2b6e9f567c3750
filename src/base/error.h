#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace quorvel::base {

// No failure has a source unless its library says so by overloading error_source for it.
template <typename Failure>
std::optional<std::string> error_source(const Failure&) {
    return std::nullopt;
}

// The shape every library's error takes: one variant alternative per failure, each a plain
// struct with its own fixed English text, plus the context lines callers add on the way out.
//
// A library writes, in its own namespace, for every alternative F:
//     std::string failure_text(const F&);   // the fixed message, found by argument-dependent lookup
//     std::string failure_debug(const F&);  // the variant name and its fields (see DebugStruct)
// and, where F wraps a lower failure or an OS error, error_source(const F&).
// Then: class Error : public base::ErrorBase<Error, std::variant<F1, F2, ...>> { using ...; };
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
    [[nodiscard]] std::string text() const {
        return std::visit([](const auto& failure) { return text_of(failure); }, m_kind);
    }

    // The whole chain: context lines outermost first, then the failure's text.
    [[nodiscard]] std::string message() const {
        std::string out = text();
        for (const auto& step : m_context) out = fmt::format("{}: {}", step, out);
        return out;
    }

    // The debugging form: the variant name and its fields.
    [[nodiscard]] std::string debug() const {
        return std::visit([](const auto& failure) { return debug_of(failure); }, m_kind);
    }

    // The text of the underlying cause (an OS error, a decoding error), when there is one.
    [[nodiscard]] std::optional<std::string> source() const {
        return std::visit([](const auto& failure) { return source_of(failure); }, m_kind);
    }

    // Adds one step of context ("loading level 'x'"), innermost first.
    [[nodiscard]] Derived with_context(std::string step) && {
        m_context.push_back(std::move(step));
        return std::move(static_cast<Derived&>(*this));
    }

    [[nodiscard]] const std::vector<std::string>& context() const { return m_context; }

private:
    template <typename F>
    static std::string text_of(const F& failure) {
        return failure_text(failure);
    }
    template <typename F>
    static std::string debug_of(const F& failure) {
        return failure_debug(failure);
    }
    template <typename F>
    static std::optional<std::string> source_of(const F& failure) {
        using base::error_source;
        return error_source(failure);
    }

    Kind m_kind;
    std::vector<std::string> m_context;  // innermost first
};

// Builds the debugging form of a failure: `Name { field: value, text: "quoted" }`.
class DebugStruct {
public:
    explicit DebugStruct(std::string_view name) : m_out{name} {}

    template <typename T>
    DebugStruct& field(std::string_view name, const T& value) {
        separator();
        if constexpr (std::is_convertible_v<const T&, std::string_view>)
            fmt::format_to(std::back_inserter(m_out), "{}: {:?}", name, std::string_view{value});
        else
            fmt::format_to(std::back_inserter(m_out), "{}: {}", name, value);
        return *this;
    }

    [[nodiscard]] std::string finish() {
        if (m_fields) m_out += " }";
        return std::move(m_out);
    }

private:
    void separator() {
        m_out += m_fields ? ", " : " { ";
        m_fields = true;
    }
    std::string m_out;
    bool m_fields = false;
};

}  // namespace quorvel::base

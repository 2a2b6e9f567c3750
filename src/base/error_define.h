#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "base/error.h"
#include "base/float_text.h"
#include "base/text.h"

// Makes the members of one library's error that visit its failures: text(), debug() and
// source(). Written once per error type, after the namespace in the library's error.cpp, the
// one file that includes this header:
//     QUORVEL_DEFINE_ERROR(quorvel::texture::Error);
#define QUORVEL_DEFINE_ERROR(Error) template class quorvel::base::ErrorBase<Error, Error::Kind>

namespace quorvel::base {

// A failure's cause: what it keeps in `source`, either a lower layer's error (whose own cause
// passes on; its text is already the failure's) or an OS or text-decoding error (its message).
// A library overloads error_source, beside its failure_text, for a cause kept otherwise.
template <typename Failure>
std::optional<std::string> error_source(const Failure& failure) {
    if constexpr (requires { failure.source.source(); })
        return failure.source.source();
    else if constexpr (requires { failure.source.message(); })
        return failure.source.message();
    else
        return std::nullopt;
}

}  // namespace quorvel::base

namespace quorvel::base::detail {

// The failure's type name without its namespaces ("InvalidCount"), read from the compiler's
// name of this function: "... [with Failure = quorvel::map::InvalidCount; ...]" (g++) or
// "... [Failure = quorvel::map::InvalidCount]" (clang).
template <typename Failure>
constexpr std::string_view failure_name() {
    const std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::string_view key = "Failure = ";
    const auto start = signature.find(key) + key.size();
    const auto name = signature.substr(start, signature.find_first_of(";]", start) - start);
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The number of labels in a comma-separated list; none in an empty one.
constexpr std::size_t label_count(std::string_view labels) {
    if (labels.empty()) return 0;
    std::size_t count = 1;
    for (const char c : labels) count += c == ',';
    return count;
}

// Takes the first label off a comma-separated list ("package, count").
constexpr std::string_view next_label(std::string_view& labels) {
    const auto comma = labels.find(',');
    auto label = labels.substr(0, comma);
    labels = comma == std::string_view::npos ? std::string_view{} : labels.substr(comma + 1);
    while (label.starts_with(' ')) label.remove_prefix(1);
    while (label.ends_with(' ')) label.remove_suffix(1);
    return label;
}

template <typename T>
constexpr bool is_char_array = false;
template <std::size_t N>
constexpr bool is_char_array<std::array<char, N>> = true;  // a four-character code and kin

inline void append_quoted(std::string& out, std::string_view text) {
    fmt::format_to(std::back_inserter(out), "{:?}", text);
}

template <typename T>
void append_value(std::string& out, const T& value);

template <typename T>
void append_list(std::string& out, const T& values, std::size_t size) {
    out += '[';
    for (std::size_t i = 0; i < size; ++i) {
        if (i) out += ", ";
        append_value(out, values[i]);
    }
    out += ']';
}

// One field's value in the debugging form. A type this cannot print gets a
// `debug_text(const T&)` beside it in its own namespace (an enum's variant name, a reference's
// "Export(3)"), declared in its header; that text is shown as it is.
template <typename T>
void append_value(std::string& out, const T& value) {
    if constexpr (requires { value.debug(); })  // a lower layer's error, kept whole
        out += value.debug();
    else if constexpr (requires { debug_text(value); })
        out += debug_text(value);
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        append_quoted(out, value);
    else if constexpr (requires { value.native(); })  // a path, as UTF-8
        append_quoted(out, utf8_lossy(std::string_view{value.native()}));
    else if constexpr (requires { value.message(); })  // an OS or text-decoding error
        append_quoted(out, value.message());
    else if constexpr (requires { std::string_view{*value}; })  // shared text; none reads as ""
        append_quoted(out, value ? std::string_view{*value} : std::string_view{});
    else if constexpr (std::is_floating_point_v<T>)
        out += float_debug_text(value);
    else if constexpr (std::is_arithmetic_v<T>)  // fmt prints one-byte integers as numbers
        fmt::format_to(std::back_inserter(out), "{}", value);
    else if constexpr (is_char_array<T>)
        append_quoted(out, std::string_view{value.data(), value.size()});
    else if constexpr (requires { value.size(); value[0]; })
        append_list(out, value, value.size());
    else if constexpr (requires { T::length(); value[0]; })  // a glm vector
        append_list(out, value, static_cast<std::size_t>(T::length()));
    else
        static_assert(sizeof(T) == 0, "give this field type a debug_text(const T&)");
}

// `Name`, `Name(value)` for a single field, `Name { a: 1, b: "text" }` otherwise.
template <typename Failure>
std::string debug_form(const Failure& failure) {
    std::string out{failure_name<Failure>()};
    if constexpr (!std::is_empty_v<Failure>) {
        static_assert(requires { Failure::field_labels; },
                      "list the failure's fields with QUORVEL_FIELDS");
        failure.visit_fields([&out](const auto&... field) {
            static_assert(label_count(Failure::field_labels) == sizeof...(field),
                          "one label per field");
            if constexpr (sizeof...(field) == 1) {
                out += '(';
                (append_value(out, field), ...);
                out += ')';
            } else {
                std::string_view labels = Failure::field_labels;
                std::string_view separator = " { ";
                ((out += separator, out += next_label(labels), out += ": ",
                  append_value(out, field), separator = ", "),
                 ...);
                out += " }";
            }
        });
    }
    return out;
}

}  // namespace quorvel::base::detail

namespace quorvel::base {

template <typename Derived, typename KindVariant>
std::string ErrorBase<Derived, KindVariant>::text() const {
    // failure_text lives with the failure, in its library's namespace.
    return std::visit([](const auto& failure) { return failure_text(failure); }, m_kind);
}

template <typename Derived, typename KindVariant>
std::string ErrorBase<Derived, KindVariant>::debug() const {
    return std::visit([](const auto& failure) { return detail::debug_form(failure); }, m_kind);
}

template <typename Derived, typename KindVariant>
std::optional<std::string> ErrorBase<Derived, KindVariant>::source() const {
    return std::visit([](const auto& failure) { return error_source(failure); }, m_kind);
}

}  // namespace quorvel::base

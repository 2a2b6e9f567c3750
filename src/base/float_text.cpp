/*
 * Builds float_text and float_debug_text from to_chars's shortest round-trip output.
 * shortest_decimal splits the scientific form into sign, digits and decimal point; fixed_text
 * places those digits around the point without an exponent. debug_text uses fixed_text for
 * moderate magnitudes and otherwise rewrites the scientific form's exponent.
 */
#include "base/float_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quorvel::base {

namespace {

template <typename F>
std::string special(F value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

template <typename F>
std::string to_chars_text(F value, std::chars_format format) {
    // Fixed notation of the largest double needs 309 digits before the point.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    return std::string(buffer.data(), result.ptr);
}

// The shortest round-trip digits and decimal exponent: value = 0.d1d2d3... x 10^point.
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};

template <typename F>
Decimal shortest_decimal(F value) {
    // "-1.2345e+16": the shortest digits, in scientific form.
    const std::string raw = to_chars_text(value, std::chars_format::scientific);
    Decimal out;
    std::size_t i = 0;
    if (raw[i] == '-') {
        out.negative = true;
        ++i;
    }
    const auto e = raw.find('e');
    for (; i < e; ++i)
        if (raw[i] != '.') out.digits += raw[i];
    int exponent = 0;
    // A '+' is skipped because from_chars for integers takes no plus sign; a '-' stays and makes
    // the exponent negative.
    std::from_chars(raw.data() + e + (raw[e + 1] == '+' ? 2 : 1), raw.data() + raw.size(),
                    exponent);
    // Example: "-1.2345e+16" gives negative, digits "12345" and point 17, since 1.2345e16 is
    // 0.12345 x 10^17; zero prints as "0e+00", giving digits "0" and point 1.
    out.point = exponent + 1;
    return out;
}

// Shortest digits written out without an exponent: zeros fill between the digits and the point
// rather than the exact binary expansion ("1e20" -> "100000000000000000000").
template <typename F>
std::string fixed_text(F value) {
    if (!std::isfinite(value)) return special(value);
    const Decimal d = shortest_decimal(value);
    std::string out = d.negative ? "-" : "";
    // Zero keeps its sign, so -0.0 prints as "-0".
    if (d.digits == "0") return out + "0";
    const int n = static_cast<int>(d.digits.size());
    // Example: 1.5e-5 has digits "15" and point -4, giving "0.000015"; 123.45 has point 3 inside
    // its five digits and takes the last branch, giving "123.45".
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

template <typename F>
std::string debug_text(F value) {
    if (!std::isfinite(value)) return special(value);
    const F magnitude = std::fabs(value);
    if (magnitude == 0 || (magnitude >= F(1e-4) && magnitude < F(1e16))) {
        std::string out = fixed_text(value);
        // Integral values get ".0" here, so 1 gives "1.0" and -0.0 gives "-0.0".
        if (out.find('.') == std::string::npos) out += ".0";
        return out;
    }
    // "1.5e-05" / "1e+16" -> "1.5e-5" / "1e16".
    const std::string raw = to_chars_text(value, std::chars_format::scientific);
    const auto e = raw.find('e');
    std::string out = raw.substr(0, e + 1);
    std::string_view exponent = std::string_view{raw}.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    bool negative = false;
    if (!exponent.empty() && exponent.front() == '-') {
        negative = true;
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    if (negative) out += '-';
    out += exponent;
    return out;
}

}  // namespace

std::string float_text(float value) { return fixed_text(value); }
std::string float_text(double value) { return fixed_text(value); }
std::string float_debug_text(float value) { return debug_text(value); }
std::string float_debug_text(double value) { return debug_text(value); }

}  // namespace quorvel::base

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

template <typename F>
std::string fixed_text(F value) {
    if (!std::isfinite(value)) return special(value);
    return to_chars_text(value, std::chars_format::fixed);
}

template <typename F>
std::string debug_text(F value) {
    if (!std::isfinite(value)) return special(value);
    const F magnitude = std::fabs(value);
    if (magnitude == 0 || (magnitude >= F(1e-4) && magnitude < F(1e16))) {
        std::string out = to_chars_text(value, std::chars_format::fixed);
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

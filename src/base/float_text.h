#pragma once

#include <string>

namespace quorvel::base {

// Float texts shared by every message and script conversion, so that one value prints the
// same everywhere.
//
// float_text: the shortest digits that read back to the same value, in fixed notation with no
// exponent and no trailing ".0" (1 -> "1", 0.1 -> "0.1", 1e20 -> "100000000000000000000",
// -0.0 -> "-0"); not-a-number is "NaN", infinities "inf" and "-inf".
[[nodiscard]] std::string float_text(float value);
[[nodiscard]] std::string float_text(double value);

// float_debug_text: the debugging form. Integral values keep ".0" (1 -> "1.0"); magnitudes
// below 1e-4 or from 1e16 on use an exponent with no plus sign or padding ("1e16", "1.5e-5").
[[nodiscard]] std::string float_debug_text(float value);
[[nodiscard]] std::string float_debug_text(double value);

}  // namespace quorvel::base

#pragma once

#include <cstdint>
#include <string>

#include "support/script_package.h"

namespace quorvel::support {

// How deep the tokens of a chain function's return statement nest at most: the statement, its
// additions and the call or constant inside (the bytecode decoder accepts depths 0 to 63, the
// innermost call's closing token taking the last).
inline constexpr int call_chain_expression_depth = 63;
// The additions around each call that reach that depth.
inline constexpr int call_chain_adds = call_chain_expression_depth - 2;

// Declares `class_name` (a child of Engine.Actor) with the functions F0 to F<calls - 1>, each
// returning an int: F<i> returns `add` nested `adds` deep around a call of F<i + 1>, the last
// one around the constant 1, so that F0 runs `calls` nested script calls and returns
// 1 + calls × adds. `add` is the native number of an int addition.
void declare_call_chain(ScriptPackage& package, const std::string& class_name, int calls,
                        int adds, std::uint16_t add);

}  // namespace quorvel::support

#pragma once

#include <cstdint>
#include <string>

#include "support/script_package.h"

namespace quorvel::support {

// The deepest return expression a chain function may have: the interpreter evaluates at most
// this many nested expressions in one frame.
inline constexpr int call_chain_expression_depth = 63;

// Declares `class_name` (a child of Engine.Actor) with the functions F0 to F<calls - 1>, each
// returning an int: F<i> returns `add` nested `adds` deep around a call of F<i + 1>, the last
// one around the constant 1, so that F0 runs `calls` nested script calls whose return
// expressions nest `adds + 1` deep. `add` is the native number of an int addition.
void declare_call_chain(ScriptPackage& package, const std::string& class_name, int calls,
                        int adds, std::uint16_t add);

}  // namespace quorvel::support

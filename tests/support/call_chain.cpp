/*
 * Declares each chain function in prefix order: a return token, `adds` add tokens, the next
 * function's call (or 1 for the last), then `adds` second operands of 1. With adds = 1 and calls =
 * 2, F0 returns 1 + (F1 = 1 + 1), which is 3.
 */
#include "support/call_chain.h"

#include <fmt/format.h>

namespace quorvel::support {

void declare_call_chain(ScriptPackage& package, const std::string& class_name, int calls,
                        int adds, std::uint16_t add) {
    auto& owner = package.class_(class_name, "Engine.Actor");
    const auto function_name = [](int i) { return fmt::format("F{}", i); };
    for (int i = 0; i < calls; ++i) {
        auto& function = owner.method(function_name(i));
        function.return_value(type::int_());
        auto code = package.assembler();
        code.return_();
        for (int j = 0; j < adds; ++j) code.native(add);
        if (i + 1 < calls)
            code.virtual_function(function_name(i + 1)).end_parms();
        else
            code.int_one();
        // Each pair closes the innermost open addition with 1 as its second operand.
        for (int j = 0; j < adds; ++j) code.int_one().end_parms();
        function.code(code.finish());
    }
}

}  // namespace quorvel::support

#include "support/call_chain.h"

namespace quorvel::support {

void declare_call_chain(ScriptPackage& package, const std::string& class_name, int calls,
                        int adds, std::uint16_t add) {
    auto& owner = package.class_(class_name, "Engine.Actor");
    // g++ 12's optimiser reports a false overlap (-Wrestrict) in the copy that
    // operator+(const char*, std::string&&) inlines (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const auto function_name = [](int i) { return "F" + std::to_string(i); };
#pragma GCC diagnostic pop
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
        for (int j = 0; j < adds; ++j) code.int_one().end_parms();
        function.code(code.finish());
    }
}

}  // namespace quorvel::support

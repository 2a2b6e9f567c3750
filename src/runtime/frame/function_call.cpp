/*
 * Turns a FunctionCall into debug text: debug_text visits the variant with a local Printer, whose
 * overload for each alternative wraps that alternative's single field in its label.
 */
#include "runtime/frame/function_call.h"

#include <fmt/format.h>

namespace quorvel::runtime {

namespace {

struct Printer {
    std::string operator()(const NativeCall& c) const {
        return fmt::format("Native({})", c.number);
    }
    std::string operator()(const VirtualCall& c) const {
        return fmt::format("Virtual({})", c.name);
    }
    std::string operator()(const FinalCall& c) const {
        return fmt::format("Final({})", c.function);
    }
    std::string operator()(const GlobalCall& c) const { return fmt::format("Global({})", c.name); }
};

}  // namespace

// std::visit picks the Printer overload for whichever alternative the call holds, so adding a
// FunctionCall alternative requires a matching overload here.
std::string debug_text(const FunctionCall& call) { return std::visit(Printer{}, call); }

}  // namespace quorvel::runtime

/*
 * Formats each script error alternative as one line of text that names the package in backticks,
 * the value at fault and its file offset or decoded offset in hexadecimal. A wrapped package error
 * keeps its own message unchanged.
 */
#include "script/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::script {

namespace {

// A package with no name text prints as an empty name between the backticks; the static empty
// string lets both branches return a reference.
const std::string& name(const package::SharedText& package) {
    static const std::string empty;
    return package ? *package : empty;
}

}  // namespace

std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const UnsupportedExportClass& e) {
    return fmt::format("`{}` export {} is unsupported script metadata `{}`", name(e.package),
                       e.export_index, e.class_name);
}

std::string failure_text(const BytecodeSize& e) {
    return fmt::format("`{}` bytecode at {:#x} decoded to {} bytes, expected {}", name(e.package),
                       e.raw_offset, e.actual, e.expected);
}

std::string failure_text(const UnknownToken& e) {
    return fmt::format("`{}` has unknown script token {:#04x} at raw byte {:#x} (decoded offset "
                       "{:#x})",
                       name(e.package), e.token, e.raw_offset, e.decoded_offset);
}

std::string failure_text(const RecursionLimit& e) {
    // The 64 in this text mirrors max_token_depth in bytecode.h, so the two must change together.
    return fmt::format("`{}` script nesting exceeds 64 expressions at raw byte {:#x} (decoded "
                       "offset {:#x})",
                       name(e.package), e.raw_offset, e.decoded_offset);
}

std::string failure_text(const InvalidCount& e) {
    return fmt::format("`{}` has invalid {} count {} at byte {:#x}", name(e.package), e.field,
                       e.count, e.offset);
}

}  // namespace quorvel::script

QUORVEL_DEFINE_ERROR(quorvel::script::Error);

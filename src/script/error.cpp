#include "script/error.h"

#include <fmt/format.h>

namespace quorvel::script {

namespace {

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
    return fmt::format("`{}` script nesting exceeds 64 expressions at raw byte {:#x} (decoded "
                       "offset {:#x})",
                       name(e.package), e.raw_offset, e.decoded_offset);
}

std::string failure_text(const InvalidCount& e) {
    return fmt::format("`{}` has invalid {} count {} at byte {:#x}", name(e.package), e.field,
                       e.count, e.offset);
}

using base::DebugStruct;

std::string failure_debug(const Package& e) {
    return fmt::format("Package({})", e.source.debug());
}
std::string failure_debug(const UnsupportedExportClass& e) {
    return DebugStruct{"UnsupportedExportClass"}
        .field("package", name(e.package))
        .field("export_index", e.export_index)
        .field("class_name", e.class_name)
        .finish();
}
std::string failure_debug(const BytecodeSize& e) {
    return DebugStruct{"BytecodeSize"}
        .field("package", name(e.package))
        .field("raw_offset", e.raw_offset)
        .field("expected", e.expected)
        .field("actual", e.actual)
        .finish();
}
std::string failure_debug(const UnknownToken& e) {
    return DebugStruct{"UnknownToken"}
        .field("package", name(e.package))
        .field("token", e.token)
        .field("raw_offset", e.raw_offset)
        .field("decoded_offset", e.decoded_offset)
        .finish();
}
std::string failure_debug(const RecursionLimit& e) {
    return DebugStruct{"RecursionLimit"}
        .field("package", name(e.package))
        .field("raw_offset", e.raw_offset)
        .field("decoded_offset", e.decoded_offset)
        .finish();
}
std::string failure_debug(const InvalidCount& e) {
    return DebugStruct{"InvalidCount"}
        .field("package", name(e.package))
        .field("field", e.field)
        .field("count", e.count)
        .field("offset", e.offset)
        .finish();
}

std::optional<std::string> error_source(const Package& e) { return e.source.source(); }

}  // namespace quorvel::script

#include "package/error.h"

#include <fmt/format.h>

namespace quorvel::package {

namespace {

const std::string& name(const SharedText& package) {
    static const std::string empty;
    return package ? *package : empty;
}

}  // namespace

SharedText make_shared_text(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

std::string failure_text(const Io& e) { return fmt::format("could not read package `{}`", e.path); }

std::string failure_text(const UnexpectedEnd& e) {
    return fmt::format("`{}` ended at byte {:#x}; reading {} bytes at {:#x} would exceed it",
                       name(e.package), e.file_len, e.needed, e.offset);
}

std::string failure_text(const InvalidMagic& e) {
    return fmt::format("`{}` has package magic {:#010x}, expected {:#010x}", name(e.package),
                       e.actual, e.expected);
}

std::string failure_text(const UnsupportedVersion& e) {
    return fmt::format("`{}` uses unsupported package version {}", name(e.package), e.version);
}

std::string failure_text(const InvalidCount& e) {
    return fmt::format("`{}` has invalid {} count {} at byte {:#x}", name(e.package), e.field,
                       e.count, e.offset);
}

std::string failure_text(const InvalidOffset& e) {
    return fmt::format("`{}` has invalid {} offset {:#x}; package length is {:#x}",
                       name(e.package), e.field, e.offset, e.file_len);
}

std::string failure_text(const InvalidCompactIndex& e) {
    return fmt::format("`{}` has an invalid compact index at byte {:#x}", name(e.package),
                       e.offset);
}

std::string failure_text(const InvalidStringLength& e) {
    return fmt::format("`{}` has invalid string length {} at byte {:#x}", name(e.package),
                       e.length, e.offset);
}

std::string failure_text(const UnterminatedString& e) {
    return fmt::format("`{}` has an unterminated string at byte {:#x}", name(e.package),
                       e.offset);
}

std::string failure_text(const InvalidUtf16& e) {
    return fmt::format("`{}` has invalid UTF-16 at byte {:#x}", name(e.package), e.offset);
}

std::string failure_text(const InvalidNameIndex& e) {
    return fmt::format("`{}` references name index {} from {} at byte {:#x}, but only {} names "
                       "exist",
                       name(e.package), e.index, e.field, e.offset, e.name_count);
}

std::string failure_text(const InvalidObjectReference& e) {
    return fmt::format("`{}` has invalid object reference {} at byte {:#x}", name(e.package),
                       e.index, e.offset);
}

std::string failure_text(const InvalidExportRange& e) {
    return fmt::format("`{}` export {} spans {:#x}..{:#x}, outside package length {:#x}",
                       name(e.package), e.export_index, e.offset, e.end, e.file_len);
}

std::string failure_text(const InvalidExportIndex& e) {
    return fmt::format("`{}` has no export at index {}; it contains {} exports", name(e.package),
                       e.index, e.export_count);
}

std::string failure_text(const ExportHasNoData& e) {
    return fmt::format("`{}` export {} has no serialized payload", name(e.package), e.index);
}

std::string failure_text(const InvalidPropertyType& e) {
    return fmt::format("`{}` has unknown property type {} at byte {:#x}", name(e.package),
                       e.kind, e.offset);
}

using base::DebugStruct;

std::string failure_debug(const Io& e) {
    return DebugStruct{"Io"}.field("path", e.path).field("source", e.source.message()).finish();
}
std::string failure_debug(const UnexpectedEnd& e) {
    return DebugStruct{"UnexpectedEnd"}
        .field("package", name(e.package))
        .field("offset", e.offset)
        .field("needed", e.needed)
        .field("file_len", e.file_len)
        .finish();
}
std::string failure_debug(const InvalidMagic& e) {
    return DebugStruct{"InvalidMagic"}
        .field("package", name(e.package))
        .field("expected", e.expected)
        .field("actual", e.actual)
        .finish();
}
std::string failure_debug(const UnsupportedVersion& e) {
    return DebugStruct{"UnsupportedVersion"}
        .field("package", name(e.package))
        .field("version", e.version)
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
std::string failure_debug(const InvalidOffset& e) {
    return DebugStruct{"InvalidOffset"}
        .field("package", name(e.package))
        .field("field", e.field)
        .field("offset", e.offset)
        .field("file_len", e.file_len)
        .finish();
}
std::string failure_debug(const InvalidCompactIndex& e) {
    return DebugStruct{"InvalidCompactIndex"}
        .field("package", name(e.package))
        .field("offset", e.offset)
        .finish();
}
std::string failure_debug(const InvalidStringLength& e) {
    return DebugStruct{"InvalidStringLength"}
        .field("package", name(e.package))
        .field("offset", e.offset)
        .field("length", e.length)
        .finish();
}
std::string failure_debug(const UnterminatedString& e) {
    return DebugStruct{"UnterminatedString"}
        .field("package", name(e.package))
        .field("offset", e.offset)
        .finish();
}
std::string failure_debug(const InvalidUtf16& e) {
    return DebugStruct{"InvalidUtf16"}
        .field("package", name(e.package))
        .field("offset", e.offset)
        .field("source", e.source.message())
        .finish();
}
std::string failure_debug(const InvalidNameIndex& e) {
    return DebugStruct{"InvalidNameIndex"}
        .field("package", name(e.package))
        .field("field", e.field)
        .field("index", e.index)
        .field("name_count", e.name_count)
        .field("offset", e.offset)
        .finish();
}
std::string failure_debug(const InvalidObjectReference& e) {
    return DebugStruct{"InvalidObjectReference"}
        .field("package", name(e.package))
        .field("index", e.index)
        .field("offset", e.offset)
        .finish();
}
std::string failure_debug(const InvalidExportRange& e) {
    return DebugStruct{"InvalidExportRange"}
        .field("package", name(e.package))
        .field("export_index", e.export_index)
        .field("offset", e.offset)
        .field("end", e.end)
        .field("file_len", e.file_len)
        .finish();
}
std::string failure_debug(const InvalidExportIndex& e) {
    return DebugStruct{"InvalidExportIndex"}
        .field("package", name(e.package))
        .field("index", e.index)
        .field("export_count", e.export_count)
        .finish();
}
std::string failure_debug(const ExportHasNoData& e) {
    return DebugStruct{"ExportHasNoData"}
        .field("package", name(e.package))
        .field("index", e.index)
        .finish();
}
std::string failure_debug(const InvalidPropertyType& e) {
    return DebugStruct{"InvalidPropertyType"}
        .field("package", name(e.package))
        .field("offset", e.offset)
        .field("kind", e.kind)
        .finish();
}

std::optional<std::string> error_source(const Io& e) { return e.source.message(); }
std::optional<std::string> error_source(const InvalidUtf16& e) { return e.source.message(); }

}  // namespace quorvel::package

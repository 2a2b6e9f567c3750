/*
 * Turns each package failure into a one-line message, with one failure_text overload per
 * alternative of Error. Offsets and lengths print in hex with a 0x prefix; counts and indexes
 * print in decimal. Each message names the package through name(), except Io, which shows its
 * path. The file ends with the QUORVEL_DEFINE_ERROR expansion for Error, paired with the
 * declaration in the header.
 */
#include "package/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::package {

namespace {

// A null package pointer prints as an empty name. The static keeps the returned reference valid
// after the call.
const std::string& name(const SharedText& package) {
    static const std::string empty;
    return package ? *package : empty;
}

}  // namespace

// The string is moved into one immutable shared copy that the summary, readers and errors can all
// point at.
SharedText make_shared_text(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// Names only the path; the system error stays in the source field.
std::string failure_text(const Io& e) { return fmt::format("could not read package `{}`", e.path); }

std::string failure_text(const UnexpectedEnd& e) {
    // Example: file_len 0x100, needed 8 and offset 0xfc print "ended at byte 0x100; reading 8
    // bytes at 0xfc would exceed it".
    return fmt::format("`{}` ended at byte {:#x}; reading {} bytes at {:#x} would exceed it",
                       name(e.package), e.file_len, e.needed, e.offset);
}

std::string failure_text(const InvalidMagic& e) {
    // {:#010x} counts the "0x" in its width of ten, so 0x1234 prints as 0x00001234.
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
    // Example: index 7 with name_count 5 ends in "references name index 7 from <field> at byte …,
    // but only 5 names exist".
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
    // kind is a std::uint8_t, which fmt prints as a number, not as a character.
    return fmt::format("`{}` has unknown property type {} at byte {:#x}", name(e.package),
                       e.kind, e.offset);
}

}  // namespace quorvel::package

QUORVEL_DEFINE_ERROR(quorvel::package::Error);

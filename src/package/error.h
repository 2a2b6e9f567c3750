/*
 * Declares the package library's failure kinds as plain structs. Each carries the package's shared
 * display name where one applies, plus the offsets, counts and field names its message needs.
 * Error gathers all of them as alternatives of one variant, in declaration order. QUORVEL_FIELDS
 * lists each struct's members, and error.cpp gives every struct its own failure_text overload.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <variant>

#include "base/error.h"
#include "base/text.h"

namespace quorvel::package {

// A package's display name, shared by its summary, its readers and every error about it.
using SharedText = std::shared_ptr<const std::string>;

// The string is moved in and cannot be changed through the returned pointer.
[[nodiscard]] SharedText make_shared_text(std::string text);

// Why a package, or a read inside one, failed. Offsets are absolute file offsets; `file_len`
// is the absolute end of the bytes being read (the export's end for an object reader).
struct Io {
    // Io carries the file's path as text instead of a shared package name.
    std::string path;
    std::error_code source;
    QUORVEL_FIELDS(path, source)
};
struct UnexpectedEnd {
    SharedText package;
    // Reading `needed` bytes at `offset` would pass `file_len`.
    std::size_t offset, needed, file_len;
    QUORVEL_FIELDS(package, offset, needed, file_len)
};
struct InvalidMagic {
    SharedText package;
    // The magic the reader wants and the magic found in the file, both printed as eight hex
    // digits.
    std::uint32_t expected, actual;
    QUORVEL_FIELDS(package, expected, actual)
};
struct UnsupportedVersion {
    SharedText package;
    std::uint16_t version;
    QUORVEL_FIELDS(package, version)
};
struct InvalidCount {
    SharedText package;
    // Names which count was invalid; count is signed, so a negative value is kept as read.
    std::string field;
    std::int32_t count;
    std::size_t offset;
    QUORVEL_FIELDS(package, field, count, offset)
};
struct InvalidOffset {
    SharedText package;
    std::string field;
    std::size_t offset, file_len;
    QUORVEL_FIELDS(package, field, offset, file_len)
};
struct InvalidCompactIndex {
    SharedText package;
    std::size_t offset;
    QUORVEL_FIELDS(package, offset)
};
struct InvalidStringLength {
    SharedText package;
    std::size_t offset;
    // Signed, so a negative length read from the file is reported as it stands.
    std::int32_t length;
    QUORVEL_FIELDS(package, offset, length)
};
struct UnterminatedString {
    SharedText package;
    std::size_t offset;
    QUORVEL_FIELDS(package, offset)
};
struct InvalidUtf16 {
    SharedText package;
    std::size_t offset;
    // The UTF-16 decoder's own error, kept as the cause.
    base::Utf16Error source;
    QUORVEL_FIELDS(package, offset, source)
};
struct InvalidNameIndex {
    SharedText package;
    std::string field;
    // The raw signed index. The message reads it against name_count, the number of names the
    // package has.
    std::int32_t index;
    std::size_t name_count, offset;
    QUORVEL_FIELDS(package, field, index, name_count, offset)
};
struct InvalidObjectReference {
    SharedText package;
    std::int32_t index;
    std::size_t offset;
    QUORVEL_FIELDS(package, index, offset)
};
struct InvalidExportRange {
    SharedText package;
    // offset..end is the export's byte span, and file_len is the package length it must fit in.
    std::size_t export_index, offset, end, file_len;
    QUORVEL_FIELDS(package, export_index, offset, end, file_len)
};
struct InvalidExportIndex {
    SharedText package;
    // The requested index and how many exports the package has.
    std::size_t index, export_count;
    QUORVEL_FIELDS(package, index, export_count)
};
struct ExportHasNoData {
    SharedText package;
    std::size_t index;
    QUORVEL_FIELDS(package, index)
};
struct InvalidPropertyType {
    SharedText package;
    std::size_t offset;
    // The unknown property type byte, printed as a number.
    std::uint8_t kind;
    QUORVEL_FIELDS(package, offset, kind)
};

// The package library's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<
          Error, std::variant<Io, UnexpectedEnd, InvalidMagic, UnsupportedVersion, InvalidCount,
                              InvalidOffset, InvalidCompactIndex, InvalidStringLength,
                              UnterminatedString, InvalidUtf16, InvalidNameIndex,
                              InvalidObjectReference, InvalidExportRange, InvalidExportIndex,
                              ExportHasNoData, InvalidPropertyType>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::package

// Pairs with the QUORVEL_DEFINE_ERROR expansion at the end of error.cpp.
QUORVEL_DECLARE_ERROR(quorvel::package::Error);

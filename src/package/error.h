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

[[nodiscard]] SharedText make_shared_text(std::string text);

// Why a package, or a read inside one, failed. Offsets are absolute file offsets; `file_len`
// is the absolute end of the bytes being read (the export's end for an object reader).
struct Io {
    std::string path;
    std::error_code source;
};
struct UnexpectedEnd {
    SharedText package;
    std::size_t offset, needed, file_len;
};
struct InvalidMagic {
    SharedText package;
    std::uint32_t expected, actual;
};
struct UnsupportedVersion {
    SharedText package;
    std::uint16_t version;
};
struct InvalidCount {
    SharedText package;
    std::string field;
    std::int32_t count;
    std::size_t offset;
};
struct InvalidOffset {
    SharedText package;
    std::string field;
    std::size_t offset, file_len;
};
struct InvalidCompactIndex {
    SharedText package;
    std::size_t offset;
};
struct InvalidStringLength {
    SharedText package;
    std::size_t offset;
    std::int32_t length;
};
struct UnterminatedString {
    SharedText package;
    std::size_t offset;
};
struct InvalidUtf16 {
    SharedText package;
    std::size_t offset;
    base::Utf16Error source;
};
struct InvalidNameIndex {
    SharedText package;
    std::string field;
    std::int32_t index;
    std::size_t name_count, offset;
};
struct InvalidObjectReference {
    SharedText package;
    std::int32_t index;
    std::size_t offset;
};
struct InvalidExportRange {
    SharedText package;
    std::size_t export_index, offset, end, file_len;
};
struct InvalidExportIndex {
    SharedText package;
    std::size_t index, export_count;
};
struct ExportHasNoData {
    SharedText package;
    std::size_t index;
};
struct InvalidPropertyType {
    SharedText package;
    std::size_t offset;
    std::uint8_t kind;
};

std::string failure_text(const Io&);
std::string failure_text(const UnexpectedEnd&);
std::string failure_text(const InvalidMagic&);
std::string failure_text(const UnsupportedVersion&);
std::string failure_text(const InvalidCount&);
std::string failure_text(const InvalidOffset&);
std::string failure_text(const InvalidCompactIndex&);
std::string failure_text(const InvalidStringLength&);
std::string failure_text(const UnterminatedString&);
std::string failure_text(const InvalidUtf16&);
std::string failure_text(const InvalidNameIndex&);
std::string failure_text(const InvalidObjectReference&);
std::string failure_text(const InvalidExportRange&);
std::string failure_text(const InvalidExportIndex&);
std::string failure_text(const ExportHasNoData&);
std::string failure_text(const InvalidPropertyType&);

std::string failure_debug(const Io&);
std::string failure_debug(const UnexpectedEnd&);
std::string failure_debug(const InvalidMagic&);
std::string failure_debug(const UnsupportedVersion&);
std::string failure_debug(const InvalidCount&);
std::string failure_debug(const InvalidOffset&);
std::string failure_debug(const InvalidCompactIndex&);
std::string failure_debug(const InvalidStringLength&);
std::string failure_debug(const UnterminatedString&);
std::string failure_debug(const InvalidUtf16&);
std::string failure_debug(const InvalidNameIndex&);
std::string failure_debug(const InvalidObjectReference&);
std::string failure_debug(const InvalidExportRange&);
std::string failure_debug(const InvalidExportIndex&);
std::string failure_debug(const ExportHasNoData&);
std::string failure_debug(const InvalidPropertyType&);

std::optional<std::string> error_source(const Io&);
std::optional<std::string> error_source(const InvalidUtf16&);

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

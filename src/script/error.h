#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.h"
#include "package/error.h"

namespace quorvel::script {

// Why script metadata or bytecode could not be decoded. Offsets are absolute package file
// offsets except `decoded_offset`, a position in the decoded code.

// A package read failed; prints and reports the cause of the wrapped error unchanged.
struct Package {
    package::Error source;
    QUORVEL_FIELDS(source)
};
struct UnsupportedExportClass {
    package::SharedText package;
    std::size_t export_index;
    std::string class_name;
    QUORVEL_FIELDS(package, export_index, class_name)
};
struct BytecodeSize {
    package::SharedText package;
    std::size_t raw_offset, expected, actual;
    QUORVEL_FIELDS(package, raw_offset, expected, actual)
};
struct UnknownToken {
    package::SharedText package;
    std::uint8_t token;
    std::size_t raw_offset, decoded_offset;
    QUORVEL_FIELDS(package, token, raw_offset, decoded_offset)
};
struct RecursionLimit {
    package::SharedText package;
    std::size_t raw_offset, decoded_offset;
    QUORVEL_FIELDS(package, raw_offset, decoded_offset)
};
struct InvalidCount {
    package::SharedText package;
    std::string_view field;  // static text
    std::int32_t count;
    std::size_t offset;
    QUORVEL_FIELDS(package, field, count, offset)
};

// The script library's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<Error, std::variant<Package, UnsupportedExportClass, BytecodeSize,
                                                 UnknownToken, RecursionLimit, InvalidCount>> {
public:
    using ErrorBase::ErrorBase;
    // Package read failures pass through whole.
    Error(package::Error source) : ErrorBase{Package{std::move(source)}} {}  // NOLINT: implicit
};

// A package read result as a script result, so QUORVEL_TRY passes package errors up unchanged:
//     const auto flags = QUORVEL_TRY(lift(in.read_u32()));
template <typename T>
[[nodiscard]] std::expected<T, Error> lift(std::expected<T, package::Error>&& result) {
    if (!result) return std::unexpected(Error{std::move(result).error()});
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace quorvel::script

QUORVEL_DECLARE_ERROR(quorvel::script::Error);

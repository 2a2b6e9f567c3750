#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "package/error.h"

namespace quorvel::texture {

// Why a texture or palette could not be decoded or animated. Texts named `field` are static
// literals chosen by this library; `package` is the package's shared display name.
struct Package {
    package::Error source;  // kept whole: its text and cause are shown unchanged
};
struct WrongClass {
    std::string expected;
    std::string actual;
};
struct MissingPalette {
    package::SharedText package;
    std::size_t export_index;
};
struct NegativeCount {
    std::string_view field;
    std::int32_t value;
    std::size_t offset;  // absolute file offset
};
struct InvalidPaletteCount {
    std::size_t count;
};
struct InvalidLazyArrayEnd {
    package::SharedText package;
    std::size_t export_index, mip_index, expected, actual;
};
struct InvalidMipDimensions {
    std::uint32_t width, height;
};
struct InvalidFireSparkCount {
    std::size_t count;
};
struct InvalidFireDimensions {
    std::uint32_t width, height;
};
struct InvalidActiveFireSparkCoordinates {
    std::size_t index;
    std::uint8_t x, y;
    std::uint32_t width, height;
};
struct InvalidWaterDropLength {
    std::size_t index, actual;
};
struct InvalidWaterDropCount {
    std::size_t count;
};
struct MissingWaterDrops {
    std::size_t count, available;
};
struct InvalidWaterDimensions {
    std::uint32_t width, height;
};
struct InvalidWaterSourceLength {
    std::uint32_t width, height;
    std::size_t actual;
};
struct InvalidIceDimensions {
    std::string_view field;
    std::uint32_t width, height;
};
struct InvalidIcePixels {
    std::string_view field;
    std::uint32_t width, height;
    std::size_t actual;
};
struct IceDimensionMismatch {
    std::string_view field;
    std::uint32_t expected_width, expected_height, actual_width, actual_height;
};
struct UnsupportedIcePanningStyle {
    std::uint8_t value;
};
struct UnsupportedWaterDropType {
    std::uint8_t value;
};
struct InvalidMipLength {
    std::size_t mip_index;
    std::uint32_t width, height;
    std::size_t actual;
};
struct MissingMip {
    std::size_t mip_index;
};
struct PaletteIndexOutOfRange {
    std::uint8_t index;
    std::size_t color_count;
};
// A procedural texture's canvas is larger than max_canvas_side on a side.
struct CanvasTooLarge {
    std::uint32_t width, height;
};

std::string failure_text(const Package&);
std::string failure_text(const WrongClass&);
std::string failure_text(const MissingPalette&);
std::string failure_text(const NegativeCount&);
std::string failure_text(const InvalidPaletteCount&);
std::string failure_text(const InvalidLazyArrayEnd&);
std::string failure_text(const InvalidMipDimensions&);
std::string failure_text(const InvalidFireSparkCount&);
std::string failure_text(const InvalidFireDimensions&);
std::string failure_text(const InvalidActiveFireSparkCoordinates&);
std::string failure_text(const InvalidWaterDropLength&);
std::string failure_text(const InvalidWaterDropCount&);
std::string failure_text(const MissingWaterDrops&);
std::string failure_text(const InvalidWaterDimensions&);
std::string failure_text(const InvalidWaterSourceLength&);
std::string failure_text(const InvalidIceDimensions&);
std::string failure_text(const InvalidIcePixels&);
std::string failure_text(const IceDimensionMismatch&);
std::string failure_text(const UnsupportedIcePanningStyle&);
std::string failure_text(const UnsupportedWaterDropType&);
std::string failure_text(const InvalidMipLength&);
std::string failure_text(const MissingMip&);
std::string failure_text(const PaletteIndexOutOfRange&);
std::string failure_text(const CanvasTooLarge&);

std::string failure_debug(const Package&);
std::string failure_debug(const WrongClass&);
std::string failure_debug(const MissingPalette&);
std::string failure_debug(const NegativeCount&);
std::string failure_debug(const InvalidPaletteCount&);
std::string failure_debug(const InvalidLazyArrayEnd&);
std::string failure_debug(const InvalidMipDimensions&);
std::string failure_debug(const InvalidFireSparkCount&);
std::string failure_debug(const InvalidFireDimensions&);
std::string failure_debug(const InvalidActiveFireSparkCoordinates&);
std::string failure_debug(const InvalidWaterDropLength&);
std::string failure_debug(const InvalidWaterDropCount&);
std::string failure_debug(const MissingWaterDrops&);
std::string failure_debug(const InvalidWaterDimensions&);
std::string failure_debug(const InvalidWaterSourceLength&);
std::string failure_debug(const InvalidIceDimensions&);
std::string failure_debug(const InvalidIcePixels&);
std::string failure_debug(const IceDimensionMismatch&);
std::string failure_debug(const UnsupportedIcePanningStyle&);
std::string failure_debug(const UnsupportedWaterDropType&);
std::string failure_debug(const InvalidMipLength&);
std::string failure_debug(const MissingMip&);
std::string failure_debug(const PaletteIndexOutOfRange&);
std::string failure_debug(const CanvasTooLarge&);

// The cause of a wrapped package failure (its I/O or UTF-16 error), when it has one.
std::optional<std::string> error_source(const Package&);

// The texture library's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<
          Error,
          std::variant<Package, WrongClass, MissingPalette, NegativeCount, InvalidPaletteCount,
                       InvalidLazyArrayEnd, InvalidMipDimensions, InvalidFireSparkCount,
                       InvalidFireDimensions, InvalidActiveFireSparkCoordinates,
                       InvalidWaterDropLength, InvalidWaterDropCount, MissingWaterDrops,
                       InvalidWaterDimensions, InvalidWaterSourceLength, InvalidIceDimensions,
                       InvalidIcePixels, IceDimensionMismatch, UnsupportedIcePanningStyle,
                       UnsupportedWaterDropType, InvalidMipLength, MissingMip,
                       PaletteIndexOutOfRange, CanvasTooLarge>> {
public:
    using ErrorBase::ErrorBase;
};

// A package failure wrapped unchanged as this library's error.
[[nodiscard]] inline Error wrap(package::Error source) { return Error{Package{std::move(source)}}; }

}  // namespace quorvel::texture

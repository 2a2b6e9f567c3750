/*
 * Declares every way texture decoding or animation can fail, each as a small struct of the values
 * its message needs. Every struct names its members to QUORVEL_FIELDS so the shared error
 * machinery in base can see them. error.cpp gives each struct its text. All of them are gathered
 * as alternatives of Error, a variant-backed type built on base::ErrorBase. wrap is how a package
 * failure enters this library: it becomes the Package alternative with nothing changed.
 */
#pragma once

#include <cstddef>
#include <cstdint>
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
    QUORVEL_FIELDS(source)
};
struct WrongClass {
    // An owned copy, because the expected name comes from the caller's view.
    std::string expected;
    // An owned copy of the export's class name, which export_class_name returns only as a view
    // into the package.
    std::string actual;
    QUORVEL_FIELDS(expected, actual)
};
struct MissingPalette {
    package::SharedText package;
    // The position in the package summary's export table.
    std::size_t export_index;
    QUORVEL_FIELDS(package, export_index)
};
struct NegativeCount {
    std::string_view field;
    std::int32_t value;
    std::size_t offset;  // absolute file offset
    QUORVEL_FIELDS(field, value, offset)
};
struct InvalidPaletteCount {
    std::size_t count;
    QUORVEL_FIELDS(count)
};
struct InvalidLazyArrayEnd {
    package::SharedText package;
    // expected is the end offset declared by the serialized lazy array and actual is where
    // decoding of the mip ended; both are absolute offsets and are printed in hex.
    std::size_t export_index, mip_index, expected, actual;
    QUORVEL_FIELDS(package, export_index, mip_index, expected, actual)
};
struct InvalidMipDimensions {
    // The raw sides, whose product would not fit in the host's size type.
    std::uint32_t width, height;
    QUORVEL_FIELDS(width, height)
};
struct InvalidFireSparkCount {
    // The spark count that could not be held in the host's size type.
    std::size_t count;
    QUORVEL_FIELDS(count)
};
struct InvalidFireDimensions {
    std::uint32_t width, height;
    QUORVEL_FIELDS(width, height)
};
struct InvalidActiveFireSparkCoordinates {
    // The spark's position among the active sparks.
    std::size_t index;
    // Single bytes, like FireSpark's own coordinates; animate_unprimed reports a spark whose x is
    // not below width or whose y is not below height.
    std::uint8_t x, y;
    std::uint32_t width, height;
    QUORVEL_FIELDS(index, x, y, width, height)
};
struct InvalidWaterDropLength {
    // index is the drop's position and actual its serialized byte length.
    std::size_t index, actual;
    QUORVEL_FIELDS(index, actual)
};
struct InvalidWaterDropCount {
    std::size_t count;
    QUORVEL_FIELDS(count)
};
struct MissingWaterDrops {
    // count is the number of drops the texture declares and available the number actually
    // serialized.
    std::size_t count, available;
    QUORVEL_FIELDS(count, available)
};
struct InvalidWaterDimensions {
    std::uint32_t width, height;
    QUORVEL_FIELDS(width, height)
};
struct InvalidWaterSourceLength {
    std::uint32_t width, height;
    // The number of palette indices found, compared against width times height.
    std::size_t actual;
    QUORVEL_FIELDS(width, height, actual)
};
struct InvalidIceDimensions {
    std::string_view field;
    // Sides that fail the nonzero power-of-two rule for the named field.
    std::uint32_t width, height;
    QUORVEL_FIELDS(field, width, height)
};
struct InvalidIcePixels {
    std::string_view field;
    std::uint32_t width, height;
    // The number of palette indices found, compared against width times height.
    std::size_t actual;
    QUORVEL_FIELDS(field, width, height, actual)
};
struct IceDimensionMismatch {
    std::string_view field;
    // expected is the size the named field had to match and actual the size it has.
    std::uint32_t expected_width, expected_height, actual_width, actual_height;
    QUORVEL_FIELDS(field, expected_width, expected_height, actual_width, actual_height)
};
struct UnsupportedIcePanningStyle {
    // The raw serialized byte, kept so the message can show it.
    std::uint8_t value;
    QUORVEL_FIELDS(value)
};
struct UnsupportedWaterDropType {
    std::uint8_t value;
    QUORVEL_FIELDS(value)
};
struct InvalidMipLength {
    // The mip's position in the texture's mip list.
    std::size_t mip_index;
    std::uint32_t width, height;
    std::size_t actual;
    QUORVEL_FIELDS(mip_index, width, height, actual)
};
struct MissingMip {
    std::size_t mip_index;
    QUORVEL_FIELDS(mip_index)
};
struct PaletteIndexOutOfRange {
    std::uint8_t index;
    // The palette size; an index is in range only when it is below this count.
    std::size_t color_count;
    QUORVEL_FIELDS(index, color_count)
};
// A procedural texture's canvas is larger than max_canvas_side on a side.
struct CanvasTooLarge {
    // The requested sides, reported whole even when only one of them exceeds max_canvas_side.
    std::uint32_t width, height;
    QUORVEL_FIELDS(width, height)
};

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

QUORVEL_DECLARE_ERROR(quorvel::texture::Error);

/*
 * Turns each texture failure into a one-line message for display. The Package alternative shows
 * the wrapped package error's own message unchanged. Every other alternative formats its fields
 * with fmt, and offsets are printed in hex. Package names pass through a helper that handles a
 * missing shared name. The file ends by expanding QUORVEL_DEFINE_ERROR for Error.
 */
#include "texture/error.h"

#include "base/error_define.h"
#include "texture/texture.h"

#include <fmt/format.h>

namespace quorvel::texture {

namespace {

// The shared display name may be null. A function-local static empty string gives a reference that
// outlives the call, so the message then shows `` instead of dereferencing null.
const std::string& name(const package::SharedText& package) {
    static const std::string empty;
    return package ? *package : empty;
}

}  // namespace

// The wrapped package error supplies its whole text, so nothing is added around it.
std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const WrongClass& e) {
    // Both names are shown as they were compared, case included.
    return fmt::format("expected an export of class {}, found {}", e.expected, e.actual);
}

std::string failure_text(const MissingPalette& e) {
    return fmt::format("package `{}` texture export {} has no Palette property", name(e.package),
                       e.export_index);
}

std::string failure_text(const NegativeCount& e) {
    // {:#x} prints the offset in hex with a 0x prefix, so offset 4096 shows as 0x1000.
    return fmt::format("{} count {} at byte {:#x} is negative", e.field, e.value, e.offset);
}

std::string failure_text(const InvalidPaletteCount& e) {
    return fmt::format("palette color count {} is too large", e.count);
}

std::string failure_text(const InvalidLazyArrayEnd& e) {
    // expected is the end that the lazy array declared and actual is where reading the mip
    // stopped; both are printed in hex.
    return fmt::format(
        "package `{}` texture export {} mip {} ends at {:#x}, not its serialized lazy-array end "
        "{:#x}",
        name(e.package), e.export_index, e.mip_index, e.actual, e.expected);
}

std::string failure_text(const InvalidMipDimensions& e) {
    // The sides are printed as the raw 32-bit values that failed to fit.
    return fmt::format("mip dimensions {}x{} overflow the host address space", e.width, e.height);
}

std::string failure_text(const InvalidFireSparkCount& e) {
    return fmt::format("fire spark count {} overflows the host address space", e.count);
}

std::string failure_text(const InvalidFireDimensions& e) {
    return fmt::format("fire texture dimensions must be nonzero powers of two, got {}x{}", e.width,
                       e.height);
}

std::string failure_text(const InvalidActiveFireSparkCoordinates& e) {
    // x and y are single bytes, so fmt prints them as numbers, not characters.
    return fmt::format(
        "active fire spark {} coordinate ({}, {}) is outside texture dimensions {}x{}", e.index,
        e.x, e.y, e.width, e.height);
}

std::string failure_text(const InvalidWaterDropLength& e) {
    // The expected length of 8 is part of the text and not a field of the error.
    return fmt::format("water drop {} has {} bytes, expected 8", e.index, e.actual);
}

std::string failure_text(const InvalidWaterDropCount& e) {
    // The maximum of 256 is written into the message, not carried by the error.
    return fmt::format("water texture has {} drops, maximum is 256", e.count);
}

std::string failure_text(const MissingWaterDrops& e) {
    return fmt::format("water texture declares {} drops but only {} were serialized", e.count,
                       e.available);
}

std::string failure_text(const InvalidWaterDimensions& e) {
    return fmt::format("water texture dimensions must be nonzero, got {}x{}", e.width, e.height);
}

std::string failure_text(const InvalidWaterSourceLength& e) {
    return fmt::format("water source is {}x{} but contains {} palette indices", e.width, e.height,
                       e.actual);
}

std::string failure_text(const InvalidIceDimensions& e) {
    return fmt::format("ice {} dimensions must be nonzero powers of two, got {}x{}", e.field,
                       e.width, e.height);
}

std::string failure_text(const InvalidIcePixels& e) {
    return fmt::format("ice {} is {}x{} but contains {} palette indices", e.field, e.width,
                       e.height, e.actual);
}

std::string failure_text(const IceDimensionMismatch& e) {
    return fmt::format("ice {} dimensions {}x{} do not match {}x{}", e.field, e.actual_width,
                       e.actual_height, e.expected_width, e.expected_height);
}

std::string failure_text(const UnsupportedIcePanningStyle& e) {
    return fmt::format("unsupported ice panning style {}", e.value);
}

std::string failure_text(const UnsupportedWaterDropType& e) {
    return fmt::format("unsupported water drop type {}", e.value);
}

std::string failure_text(const InvalidMipLength& e) {
    return fmt::format("mip {} is {}x{} but contains {} palette indices", e.mip_index, e.width,
                       e.height, e.actual);
}

std::string failure_text(const MissingMip& e) {
    return fmt::format("texture has no mip at index {}", e.mip_index);
}

std::string failure_text(const PaletteIndexOutOfRange& e) {
    // The index is a byte and is printed as a number.
    return fmt::format("palette index {} is outside its {} colors", e.index, e.color_count);
}

std::string failure_text(const CanvasTooLarge& e) {
    // max_canvas_side is read when the message is formatted, so the text always states the current
    // limit.
    return fmt::format("procedural texture canvas {}x{} is larger than {} texels on a side",
                       e.width, e.height, max_canvas_side);
}

}  // namespace quorvel::texture

QUORVEL_DEFINE_ERROR(quorvel::texture::Error);

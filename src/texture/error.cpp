#include "texture/error.h"

#include <fmt/format.h>

#include "texture/texture.h"

namespace quorvel::texture {

namespace {

const std::string& name(const package::SharedText& package) {
    static const std::string empty;
    return package ? *package : empty;
}

// u8 fields print as numbers in the debugging form, not as characters.
template <typename T>
auto number(T value) {
    if constexpr (sizeof(T) == 1)
        return static_cast<unsigned>(value);
    else
        return value;
}

}  // namespace

std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const WrongClass& e) {
    return fmt::format("expected an export of class {}, found {}", e.expected, e.actual);
}

std::string failure_text(const MissingPalette& e) {
    return fmt::format("package `{}` texture export {} has no Palette property", name(e.package),
                       e.export_index);
}

std::string failure_text(const NegativeCount& e) {
    return fmt::format("{} count {} at byte {:#x} is negative", e.field, e.value, e.offset);
}

std::string failure_text(const InvalidPaletteCount& e) {
    return fmt::format("palette color count {} is too large", e.count);
}

std::string failure_text(const InvalidLazyArrayEnd& e) {
    return fmt::format(
        "package `{}` texture export {} mip {} ends at {:#x}, not its serialized lazy-array end "
        "{:#x}",
        name(e.package), e.export_index, e.mip_index, e.actual, e.expected);
}

std::string failure_text(const InvalidMipDimensions& e) {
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
    return fmt::format(
        "active fire spark {} coordinate ({}, {}) is outside texture dimensions {}x{}", e.index,
        e.x, e.y, e.width, e.height);
}

std::string failure_text(const InvalidWaterDropLength& e) {
    return fmt::format("water drop {} has {} bytes, expected 8", e.index, e.actual);
}

std::string failure_text(const InvalidWaterDropCount& e) {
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
    return fmt::format("palette index {} is outside its {} colors", e.index, e.color_count);
}

std::string failure_text(const CanvasTooLarge& e) {
    return fmt::format("procedural texture canvas {}x{} is larger than {} texels on a side",
                       e.width, e.height, max_canvas_side);
}

std::string failure_debug(const Package& e) { return fmt::format("Package({})", e.source.debug()); }
std::string failure_debug(const WrongClass& e) {
    return base::DebugStruct{"WrongClass"}
        .field("expected", e.expected)
        .field("actual", e.actual)
        .finish();
}
std::string failure_debug(const MissingPalette& e) {
    return base::DebugStruct{"MissingPalette"}
        .field("package", name(e.package))
        .field("export_index", number(e.export_index))
        .finish();
}
std::string failure_debug(const NegativeCount& e) {
    return base::DebugStruct{"NegativeCount"}
        .field("field", e.field)
        .field("value", number(e.value))
        .field("offset", number(e.offset))
        .finish();
}
std::string failure_debug(const InvalidPaletteCount& e) {
    return base::DebugStruct{"InvalidPaletteCount"}.field("count", number(e.count)).finish();
}
std::string failure_debug(const InvalidLazyArrayEnd& e) {
    return base::DebugStruct{"InvalidLazyArrayEnd"}
        .field("package", name(e.package))
        .field("export_index", number(e.export_index))
        .field("mip_index", number(e.mip_index))
        .field("expected", number(e.expected))
        .field("actual", number(e.actual))
        .finish();
}
std::string failure_debug(const InvalidMipDimensions& e) {
    return base::DebugStruct{"InvalidMipDimensions"}
        .field("width", number(e.width))
        .field("height", number(e.height))
        .finish();
}
std::string failure_debug(const InvalidFireSparkCount& e) {
    return base::DebugStruct{"InvalidFireSparkCount"}.field("count", number(e.count)).finish();
}
std::string failure_debug(const InvalidFireDimensions& e) {
    return base::DebugStruct{"InvalidFireDimensions"}
        .field("width", number(e.width))
        .field("height", number(e.height))
        .finish();
}
std::string failure_debug(const InvalidActiveFireSparkCoordinates& e) {
    return base::DebugStruct{"InvalidActiveFireSparkCoordinates"}
        .field("index", number(e.index))
        .field("x", number(e.x))
        .field("y", number(e.y))
        .field("width", number(e.width))
        .field("height", number(e.height))
        .finish();
}
std::string failure_debug(const InvalidWaterDropLength& e) {
    return base::DebugStruct{"InvalidWaterDropLength"}
        .field("index", number(e.index))
        .field("actual", number(e.actual))
        .finish();
}
std::string failure_debug(const InvalidWaterDropCount& e) {
    return base::DebugStruct{"InvalidWaterDropCount"}.field("count", number(e.count)).finish();
}
std::string failure_debug(const MissingWaterDrops& e) {
    return base::DebugStruct{"MissingWaterDrops"}
        .field("count", number(e.count))
        .field("available", number(e.available))
        .finish();
}
std::string failure_debug(const InvalidWaterDimensions& e) {
    return base::DebugStruct{"InvalidWaterDimensions"}
        .field("width", number(e.width))
        .field("height", number(e.height))
        .finish();
}
std::string failure_debug(const InvalidWaterSourceLength& e) {
    return base::DebugStruct{"InvalidWaterSourceLength"}
        .field("width", number(e.width))
        .field("height", number(e.height))
        .field("actual", number(e.actual))
        .finish();
}
std::string failure_debug(const InvalidIceDimensions& e) {
    return base::DebugStruct{"InvalidIceDimensions"}
        .field("field", e.field)
        .field("width", number(e.width))
        .field("height", number(e.height))
        .finish();
}
std::string failure_debug(const InvalidIcePixels& e) {
    return base::DebugStruct{"InvalidIcePixels"}
        .field("field", e.field)
        .field("width", number(e.width))
        .field("height", number(e.height))
        .field("actual", number(e.actual))
        .finish();
}
std::string failure_debug(const IceDimensionMismatch& e) {
    return base::DebugStruct{"IceDimensionMismatch"}
        .field("field", e.field)
        .field("expected_width", number(e.expected_width))
        .field("expected_height", number(e.expected_height))
        .field("actual_width", number(e.actual_width))
        .field("actual_height", number(e.actual_height))
        .finish();
}
std::string failure_debug(const UnsupportedIcePanningStyle& e) {
    return fmt::format("UnsupportedIcePanningStyle({})", number(e.value));
}
std::string failure_debug(const UnsupportedWaterDropType& e) {
    return fmt::format("UnsupportedWaterDropType({})", number(e.value));
}
std::string failure_debug(const InvalidMipLength& e) {
    return base::DebugStruct{"InvalidMipLength"}
        .field("mip_index", number(e.mip_index))
        .field("width", number(e.width))
        .field("height", number(e.height))
        .field("actual", number(e.actual))
        .finish();
}
std::string failure_debug(const MissingMip& e) {
    return base::DebugStruct{"MissingMip"}.field("mip_index", number(e.mip_index)).finish();
}
std::string failure_debug(const PaletteIndexOutOfRange& e) {
    return base::DebugStruct{"PaletteIndexOutOfRange"}
        .field("index", number(e.index))
        .field("color_count", number(e.color_count))
        .finish();
}

std::string failure_debug(const CanvasTooLarge& e) {
    return base::DebugStruct{"CanvasTooLarge"}
        .field("width", number(e.width))
        .field("height", number(e.height))
        .finish();
}

std::optional<std::string> error_source(const Package& e) { return e.source.source(); }

}  // namespace quorvel::texture

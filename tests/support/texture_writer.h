#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.h"
#include "support/package_writer.h"
#include "support/property_writer.h"

namespace quorvel::support {

// One stored mip: palette indices and the sizes written after them.
struct MipSpec {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t u_bits = 0;
    std::uint8_t v_bits = 0;
    std::optional<std::int32_t> pixel_count = {};  // written instead of pixels.size()
    std::int64_t lazy_end_error = 0;               // added to the true lazy-array end
};

// A width x height mip whose texel i holds (i + first) mod 256, with bits = floor(log2).
[[nodiscard]] MipSpec mip_of(std::uint32_t width, std::uint32_t height, std::uint8_t first = 0);

// What follows a texture's property block.
struct TextureBody {
    std::vector<MipSpec> mips = {};
    std::optional<std::uint8_t> mip_count = {};  // written instead of mips.size()
    // FireTexture only: the spark array (a compact count, then 8 bytes per spark).
    std::optional<std::vector<std::array<std::uint8_t, 8>>> sparks = {};
    std::optional<std::int32_t> spark_count = {};  // written instead of sparks->size()
    std::vector<std::byte> trailing = {};
};

// Writes a package of texture and palette exports. Properties are written with properties()
// (names go into this package); the lazy-array end before each mip (version 63 and above) is
// an absolute file offset, so it is filled in when bytes() lays the file out.
class TextureWriter {
public:
    explicit TextureWriter(std::uint16_t version = 69) : m_package{version} {}

    [[nodiscard]] PackageWriter& package() { return m_package; }
    // A property block writer over this package.
    [[nodiscard]] PropertyWriter properties() { return PropertyWriter{m_package}; }

    // A texture export of `class_name` (a class imported from Engine), inside the group
    // `outer` when given; returns its stored reference (export index + 1).
    std::int32_t texture(std::string_view name, std::string_view class_name,
                         const PropertyWriter& properties, const TextureBody& body = {},
                         std::int32_t outer = 0);
    // A group (an export of class Package) that textures can be put in, itself inside `outer`.
    std::int32_t group(std::string_view name, std::int32_t outer = 0);
    // A Palette export: no properties, a compact colour count, then r, g, b, a per colour.
    std::int32_t palette(std::string_view name, std::span<const std::array<std::uint8_t, 4>> colors,
                         std::optional<std::int32_t> color_count = {});

    [[nodiscard]] std::vector<std::byte> bytes() const;
    // The bytes opened as an in-memory package; fails the test when it does not open.
    [[nodiscard]] package::Package open(std::string display_name = "Textures.u") const;

private:
    struct LazyEnd {
        std::size_t export_index;
        std::size_t at;    // position of the u32 in the payload
        std::int64_t end;  // payload-relative end, error included
    };

    PackageWriter m_package;
    std::vector<LazyEnd> m_lazy_ends;
};

}  // namespace quorvel::support

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "package/package.h"
#include "texture/error.h"

namespace quorvel::texture {

// One palette entry, stored in file order r, g, b, a.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    [[nodiscard]] static constexpr Color from_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                   std::uint8_t a) {
        return {r, g, b, a};
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The colour table of palettised textures. It has no fixed length: indices are checked
// against the actual length when pixels are converted.
struct Palette {
    std::vector<Color> colors;

    // Decodes export `export_index`, which must be of class "Palette". Errors: Package,
    // WrongClass, NegativeCount ("palette colors").
    [[nodiscard]] static std::expected<Palette, Error> decode(const package::Package& package,
                                                              std::size_t export_index);
};

}  // namespace quorvel::texture

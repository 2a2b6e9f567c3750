/*
 * Decodes a Palette export. After confirming the export's class it skips every tagged property,
 * then reads a compact-index color count followed by four bytes per color in red, green, blue,
 * alpha order.
 */
#include "texture/palette.h"

#include "base/checked.h"
#include "base/try.h"
#include "texture/decode.h"
#include "texture/detail/lift.h"

namespace quorvel::texture {

using detail::lift;

std::expected<Palette, Error> Palette::decode(const package::Package& package,
                                              std::size_t export_index) {
    QUORVEL_TRY(require_class(package, export_index, "Palette"));
    auto in = QUORVEL_TRY(lift(package.export_reader(export_index)));
    // Properties are read and discarded until next_property reports the end; any read error is
    // returned.
    while (QUORVEL_TRY(lift(in.next_property()))) {
    }

    // The offset is taken before the count is read, so a negative-count error points at the
    // count's start.
    const std::size_t count_at = in.offset();
    const auto count = QUORVEL_TRY(lift(in.read_compact_index()));
    if (count < 0) return std::unexpected(Error{NegativeCount{"palette colors", count, count_at}});
    // The bytes are checked to be there before anything is built from the count.
    const auto byte_count = *base::checked_mul<std::size_t>(static_cast<std::size_t>(count), 4);
    const auto bytes = QUORVEL_TRY(lift(in.read_bytes(byte_count)));

    Palette out;
    out.colors.reserve(bytes.size() / 4);
    // Each four-byte group becomes one color in order, so palette index n is the nth group; a
    // count of zero gives an empty palette.
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        out.colors.push_back(Color::from_rgba(std::to_integer<std::uint8_t>(bytes[i]),
                                              std::to_integer<std::uint8_t>(bytes[i + 1]),
                                              std::to_integer<std::uint8_t>(bytes[i + 2]),
                                              std::to_integer<std::uint8_t>(bytes[i + 3])));
    return out;
}

}  // namespace quorvel::texture

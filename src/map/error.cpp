/*
 * Turns each map error into its message text, with one failure_text overload for each of the
 * sixteen alternatives of the Error variant. The messages carry the fields of their alternative:
 * offsets print as hexadecimal and other numbers as decimal. The last line applies
 * QUORVEL_DEFINE_ERROR to the Error type, outside the namespace.
 */
#include "map/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::map {

// A wrapped package error shows the package library's own message with nothing added, so the text
// does not mention the map decoder.
std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const WrongClass& e) {
    return fmt::format("expected an export of class {}, found {}", e.expected, e.actual);
}

std::string failure_text(const LegacyModelLayout& e) {
    return fmt::format("package version {} uses split legacy model objects, not inline BSP data",
                       e.version);
}

std::string failure_text(const InvalidCount& e) {
    // {:#x} prints the offset as hexadecimal with a 0x prefix, so offset 255 appears as 0xff.
    return fmt::format("{} count {} at byte {:#x} is invalid", e.field, e.value, e.offset);
}

std::string failure_text(const CountExceedsPayload& e) {
    return fmt::format("{} count {} at byte {:#x} cannot fit in the {} remaining bytes", e.field,
                       e.count, e.offset, e.remaining);
}

std::string failure_text(const InvalidIndex& e) {
    return fmt::format("{} index {} is outside length {}", e.field, e.value, e.length);
}

std::string failure_text(const InvalidVertexPool& e) {
    // The end is summed in 64 bits from a byte-sized count. Start 10 and count 3 print as 10..13,
    // an end one past the last vertex of the run.
    const std::uint64_t end = std::uint64_t{e.start} + e.count;
    return fmt::format("BSP vertex range {}..{} exceeds pool length {}", e.start, end, e.pool_len);
}

std::string failure_text(const MeshTooLarge& e) {
    return fmt::format("world mesh has {} points, too many for 32-bit GPU indices",
                       e.point_count);
}

std::string failure_text(const InvalidLightmapDimensions& e) {
    return fmt::format("lightmap {} has invalid dimensions {}x{}", e.index, e.width, e.height);
}

std::string failure_text(const InvalidLightmapScale& e) {
    // Floats print in fmt's shortest form that reads back to the same value, so a scale of 0.5
    // shows as 0.5.
    return fmt::format("lightmap {} has invalid scale {}x{}", e.index, e.u, e.v);
}

std::string failure_text(const InvalidLightList& e) {
    return fmt::format("lightmap {} references light-list offset {} outside length {}", e.index,
                       e.offset, e.length);
}

std::string failure_text(const InvalidLightBits& e) {
    return fmt::format("lightmap {} shadow mask range {}..{} exceeds light-bit length {}",
                       e.index, e.start, e.end, e.length);
}

std::string failure_text(const TrailingModelData& e) {
    return fmt::format("model has {} trailing bytes at {:#x}", e.bytes, e.offset);
}

// MissingLevel has no fields, so its message is fixed text.
std::string failure_text(const MissingLevel&) { return "map package has no Level export"; }

std::string failure_text(const InvalidWorldModel& e) {
    // package::to_string renders the reference whatever its kind, so an import, a null reference
    // or a bad export index all show as written in the level.
    return fmt::format("Level references {} instead of an exported world Model",
                       package::to_string(e.reference));
}

std::string failure_text(const OutputTooLarge& e) {
    // With count 5 and limit 4, the message reads "would number 5, more than the limit of 4",
    // after the name in `what`.
    return fmt::format("{} would number {}, more than the limit of {}", e.what, e.count, e.limit);
}

}  // namespace quorvel::map

QUORVEL_DEFINE_ERROR(quorvel::map::Error);

#include "map/error.h"

#include <fmt/format.h>

namespace quorvel::map {

std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const WrongClass& e) {
    return fmt::format("expected an export of class {}, found {}", e.expected, e.actual);
}

std::string failure_text(const LegacyModelLayout& e) {
    return fmt::format("package version {} uses split legacy model objects, not inline BSP data",
                       e.version);
}

std::string failure_text(const InvalidCount& e) {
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

std::string failure_text(const MissingLevel&) { return "map package has no Level export"; }

std::string failure_text(const InvalidWorldModel& e) {
    return fmt::format("Level references {} instead of an exported world Model",
                       package::to_string(e.reference));
}

std::string failure_text(const OutputTooLarge& e) {
    return fmt::format("{} would number {}, more than the limit of {}", e.what, e.count, e.limit);
}

using base::DebugStruct;

std::string failure_debug(const Package& e) {
    return DebugStruct{"Package"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const WrongClass& e) {
    return DebugStruct{"WrongClass"}
        .field("expected", e.expected)
        .field("actual", e.actual)
        .finish();
}
std::string failure_debug(const LegacyModelLayout& e) {
    return DebugStruct{"LegacyModelLayout"}.field("version", e.version).finish();
}
std::string failure_debug(const InvalidCount& e) {
    return DebugStruct{"InvalidCount"}
        .field("field", e.field)
        .field("offset", e.offset)
        .field("value", e.value)
        .finish();
}
std::string failure_debug(const CountExceedsPayload& e) {
    return DebugStruct{"CountExceedsPayload"}
        .field("field", e.field)
        .field("count", e.count)
        .field("offset", e.offset)
        .field("remaining", e.remaining)
        .finish();
}
std::string failure_debug(const InvalidIndex& e) {
    return DebugStruct{"InvalidIndex"}
        .field("field", e.field)
        .field("value", e.value)
        .field("length", e.length)
        .finish();
}
std::string failure_debug(const InvalidVertexPool& e) {
    return DebugStruct{"InvalidVertexPool"}
        .field("start", e.start)
        .field("count", e.count)
        .field("pool_len", e.pool_len)
        .finish();
}
std::string failure_debug(const MeshTooLarge& e) {
    return DebugStruct{"MeshTooLarge"}.field("point_count", e.point_count).finish();
}
std::string failure_debug(const InvalidLightmapDimensions& e) {
    return DebugStruct{"InvalidLightmapDimensions"}
        .field("index", e.index)
        .field("width", e.width)
        .field("height", e.height)
        .finish();
}
std::string failure_debug(const InvalidLightmapScale& e) {
    return DebugStruct{"InvalidLightmapScale"}
        .field("index", e.index)
        .field("u", e.u)
        .field("v", e.v)
        .finish();
}
std::string failure_debug(const InvalidLightList& e) {
    return DebugStruct{"InvalidLightList"}
        .field("index", e.index)
        .field("offset", e.offset)
        .field("length", e.length)
        .finish();
}
std::string failure_debug(const InvalidLightBits& e) {
    return DebugStruct{"InvalidLightBits"}
        .field("index", e.index)
        .field("start", e.start)
        .field("end", e.end)
        .field("length", e.length)
        .finish();
}
std::string failure_debug(const TrailingModelData& e) {
    return DebugStruct{"TrailingModelData"}
        .field("bytes", e.bytes)
        .field("offset", e.offset)
        .finish();
}
std::string failure_debug(const MissingLevel&) { return DebugStruct{"MissingLevel"}.finish(); }
std::string failure_debug(const InvalidWorldModel& e) {
    return DebugStruct{"InvalidWorldModel"}
        .field("reference", package::to_string(e.reference))
        .finish();
}

std::string failure_debug(const OutputTooLarge& e) {
    return DebugStruct{"OutputTooLarge"}
        .field("what", e.what)
        .field("count", e.count)
        .field("limit", e.limit)
        .finish();
}

std::optional<std::string> error_source(const Package& e) { return e.source.source(); }

}  // namespace quorvel::map

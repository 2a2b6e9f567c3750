#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "package/error.h"
#include "package/summary.h"

namespace quorvel::map {

// Why a level, model, polygon list or lighting computation could not be built. Offsets are
// absolute file offsets; `field` texts are fixed names of what was being read.
struct Package {
    package::Error source;
    QUORVEL_FIELDS(source)
};
struct WrongClass {
    std::string_view expected;
    std::string actual;
    QUORVEL_FIELDS(expected, actual)
};
struct LegacyModelLayout {
    std::uint16_t version;
    QUORVEL_FIELDS(version)
};
struct InvalidCount {
    std::string_view field;
    std::size_t offset;
    std::int32_t value;
    QUORVEL_FIELDS(field, offset, value)
};
struct CountExceedsPayload {
    std::string_view field;
    std::size_t count, offset, remaining;
    QUORVEL_FIELDS(field, count, offset, remaining)
};
struct InvalidIndex {
    std::string_view field;
    std::int32_t value;
    std::size_t length;
    QUORVEL_FIELDS(field, value, length)
};
struct InvalidVertexPool {
    std::size_t start;
    std::uint8_t count;
    std::size_t pool_len;
    QUORVEL_FIELDS(start, count, pool_len)
};
struct MeshTooLarge {
    std::size_t point_count;
    QUORVEL_FIELDS(point_count)
};
// Building would make more of something than one call may: `what` names it, `limit` is the
// budget. Counted before the memory is taken.
struct OutputTooLarge {
    std::string_view what;
    std::uint64_t count, limit;
    QUORVEL_FIELDS(what, count, limit)
};
struct InvalidLightmapDimensions {
    std::size_t index;
    std::int32_t width, height;
    QUORVEL_FIELDS(index, width, height)
};
struct InvalidLightmapScale {
    std::size_t index;
    float u, v;
    QUORVEL_FIELDS(index, u, v)
};
struct InvalidLightList {
    std::size_t index;
    std::int32_t offset;
    std::size_t length;
    QUORVEL_FIELDS(index, offset, length)
};
struct InvalidLightBits {
    std::size_t index, start, end, length;
    QUORVEL_FIELDS(index, start, end, length)
};
struct TrailingModelData {
    std::size_t bytes, offset;
    QUORVEL_FIELDS(bytes, offset)
};
struct MissingLevel {};
struct InvalidWorldModel {
    package::ObjectReference reference;
    QUORVEL_FIELDS(reference)
};

// The map library's error: one alternative per failure. A package read error is kept whole
// as `Package` and shows its own message unchanged.
class Error
    : public base::ErrorBase<
          Error, std::variant<Package, WrongClass, LegacyModelLayout, InvalidCount,
                              CountExceedsPayload, InvalidIndex, InvalidVertexPool, MeshTooLarge,
                              InvalidLightmapDimensions, InvalidLightmapScale, InvalidLightList,
                              InvalidLightBits, TrailingModelData, MissingLevel,
                              InvalidWorldModel, OutputTooLarge>> {
public:
    using ErrorBase::ErrorBase;
    // Wraps a package read error.
    Error(package::Error source)  // NOLINT: implicit, so QUORVEL_TRY-style wrapping stays short
        : ErrorBase{Package{std::move(source)}} {}
};

}  // namespace quorvel::map

QUORVEL_DECLARE_ERROR(quorvel::map::Error);

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
};
struct WrongClass {
    std::string_view expected;
    std::string actual;
};
struct LegacyModelLayout {
    std::uint16_t version;
};
struct InvalidCount {
    std::string_view field;
    std::size_t offset;
    std::int32_t value;
};
struct CountExceedsPayload {
    std::string_view field;
    std::size_t count, offset, remaining;
};
struct InvalidIndex {
    std::string_view field;
    std::int32_t value;
    std::size_t length;
};
struct InvalidVertexPool {
    std::size_t start;
    std::uint8_t count;
    std::size_t pool_len;
};
struct MeshTooLarge {
    std::size_t point_count;
};
// Building would make more of something than one call may: `what` names it, `limit` is the
// budget. Counted before the memory is taken.
struct OutputTooLarge {
    std::string_view what;
    std::uint64_t count, limit;
};
struct InvalidLightmapDimensions {
    std::size_t index;
    std::int32_t width, height;
};
struct InvalidLightmapScale {
    std::size_t index;
    float u, v;
};
struct InvalidLightList {
    std::size_t index;
    std::int32_t offset;
    std::size_t length;
};
struct InvalidLightBits {
    std::size_t index, start, end, length;
};
struct TrailingModelData {
    std::size_t bytes, offset;
};
struct MissingLevel {};
struct InvalidWorldModel {
    package::ObjectReference reference;
};

std::string failure_text(const Package&);
std::string failure_text(const WrongClass&);
std::string failure_text(const LegacyModelLayout&);
std::string failure_text(const InvalidCount&);
std::string failure_text(const CountExceedsPayload&);
std::string failure_text(const InvalidIndex&);
std::string failure_text(const InvalidVertexPool&);
std::string failure_text(const MeshTooLarge&);
std::string failure_text(const InvalidLightmapDimensions&);
std::string failure_text(const InvalidLightmapScale&);
std::string failure_text(const InvalidLightList&);
std::string failure_text(const InvalidLightBits&);
std::string failure_text(const TrailingModelData&);
std::string failure_text(const MissingLevel&);
std::string failure_text(const InvalidWorldModel&);
std::string failure_text(const OutputTooLarge&);

std::string failure_debug(const Package&);
std::string failure_debug(const WrongClass&);
std::string failure_debug(const LegacyModelLayout&);
std::string failure_debug(const InvalidCount&);
std::string failure_debug(const CountExceedsPayload&);
std::string failure_debug(const InvalidIndex&);
std::string failure_debug(const InvalidVertexPool&);
std::string failure_debug(const MeshTooLarge&);
std::string failure_debug(const InvalidLightmapDimensions&);
std::string failure_debug(const InvalidLightmapScale&);
std::string failure_debug(const InvalidLightList&);
std::string failure_debug(const InvalidLightBits&);
std::string failure_debug(const TrailingModelData&);
std::string failure_debug(const MissingLevel&);
std::string failure_debug(const InvalidWorldModel&);
std::string failure_debug(const OutputTooLarge&);

// A wrapped package error keeps its own cause.
std::optional<std::string> error_source(const Package&);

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

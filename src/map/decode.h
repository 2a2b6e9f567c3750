#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include <glm/vec3.hpp>

#include "map/bsp.h"
#include "map/error.h"
#include "package/object.h"
#include "package/package.h"

namespace quorvel::map {

// An orientation as stored: three signed 16.16-turn angles in file order.
struct Rotator {
    std::int32_t pitch = 0;
    std::int32_t yaw = 0;
    std::int32_t roll = 0;

    friend bool operator==(const Rotator&, const Rotator&) = default;
};

// An i32 count; negative is InvalidCount carrying `field` and the count's absolute offset.
[[nodiscard]] std::expected<std::size_t, Error> fixed_count(package::ObjectReader& reader,
                                                            std::string_view field);

// A compact-index count. Negative is InvalidCount; when `min_element_size` is not 0, a count
// whose elements could not fit in the remaining bytes is CountExceedsPayload.
[[nodiscard]] std::expected<std::size_t, Error> compact_count(package::ObjectReader& reader,
                                                              std::size_t min_element_size,
                                                              std::string_view field);

// Nothing when export `export_index` is of class `class_name` (exact bytes). Errors:
// Package(InvalidExportIndex), WrongClass (a class export is found as "<class>").
[[nodiscard]] std::expected<void, Error> require_class(const package::Package& package,
                                                       std::size_t export_index,
                                                       std::string_view class_name);

[[nodiscard]] std::expected<glm::vec3, Error> read_vec3(package::ObjectReader& reader);
[[nodiscard]] std::expected<Rotator, Error> read_rotator(package::ObjectReader& reader);
// Minimum, maximum and the valid byte; the sphere stays zero.
[[nodiscard]] std::expected<PrimitiveBounds, Error> read_box(package::ObjectReader& reader);
// A box, the sphere centre and, when `with_radius`, the radius.
[[nodiscard]] std::expected<PrimitiveBounds, Error> read_primitive_bounds(
    package::ObjectReader& reader, bool with_radius);

// The class name of an export as decoders compare it: "<class>" for a class object itself.
[[nodiscard]] std::string_view export_class_name(const package::PackageSummary& summary,
                                                 std::size_t export_index);

}  // namespace quorvel::map

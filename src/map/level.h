#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "map/error.h"
#include "package/package.h"
#include "package/summary.h"

namespace quorvel::map {

// One stored navigation path between two navigation points.
struct ReachSpec {
    package::ObjectReference start;
    package::ObjectReference end;
    std::int32_t distance = 0;
    std::int32_t collision_radius = 0;
    std::int32_t collision_height = 0;
    std::int32_t reach_flags = 0;
    bool pruned = false;
};

// A map package's "Level" export: its actor references and reach specs in stored order and
// the reference to its world model, none of them checked against the package's tables.
struct Level {
    package::ObjectReference model;
    std::vector<package::ObjectReference> actors;  // may hold None and Import entries
    std::vector<ReachSpec> reach_specs;

    // Decodes export `export_index`, which must be of class "Level". Errors: Package,
    // WrongClass, InvalidCount, CountExceedsPayload.
    [[nodiscard]] static std::expected<Level, Error> decode(const package::Package& package,
                                                            std::size_t export_index);
};

// The first export, in table order, whose class name is exactly "Level".
[[nodiscard]] std::optional<std::size_t> find_level_export(const package::PackageSummary& summary);

}  // namespace quorvel::map

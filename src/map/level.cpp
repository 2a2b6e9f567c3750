#include "map/level.h"

#include "base/try.h"
#include "map/decode.h"

namespace quorvel::map {

namespace {

// Distance, two one-byte references, radius, height, flags and the pruned byte.
constexpr std::size_t min_reach_spec_size = 19;

std::expected<ReachSpec, Error> read_reach_spec(package::ObjectReader& in) {
    ReachSpec reach;
    reach.distance = QUORVEL_TRY(in.read_i32());
    reach.start = QUORVEL_TRY(in.read_object_reference());
    reach.end = QUORVEL_TRY(in.read_object_reference());
    reach.collision_radius = QUORVEL_TRY(in.read_i32());
    reach.collision_height = QUORVEL_TRY(in.read_i32());
    reach.reach_flags = QUORVEL_TRY(in.read_i32());
    reach.pruned = QUORVEL_TRY(in.read_u8()) != 0;
    return reach;
}

}  // namespace

std::expected<Level, Error> Level::decode(const package::Package& package,
                                          std::size_t export_index) {
    QUORVEL_TRY(require_class(package, export_index, "Level"));
    package::ObjectReader in = QUORVEL_TRY(package.export_reader(export_index));
    while (QUORVEL_TRY(in.next_property())) {
    }

    Level level;
    // The actor count is only checked for sign; the list grows as references parse, so a
    // damaged count ends in a read error at the end of the export, not in a huge allocation.
    const std::size_t actor_count = QUORVEL_TRY(fixed_count(in, "level actors"));
    (void)QUORVEL_TRY(in.read_i32());  // capacity
    for (std::size_t i = 0; i < actor_count; ++i)
        level.actors.push_back(QUORVEL_TRY(in.read_object_reference()));

    // The level's URL record: protocol, host, map, portal, options, port, valid.
    for (int i = 0; i < 4; ++i) (void)QUORVEL_TRY(in.read_string());
    const std::size_t option_count = QUORVEL_TRY(compact_count(in, 1, "level URL options"));
    for (std::size_t i = 0; i < option_count; ++i) (void)QUORVEL_TRY(in.read_string());
    (void)QUORVEL_TRY(in.read_i32());
    (void)QUORVEL_TRY(in.read_i32());

    level.model = QUORVEL_TRY(in.read_object_reference());
    const std::size_t spec_count =
        QUORVEL_TRY(compact_count(in, min_reach_spec_size, "level reach specs"));
    for (std::size_t i = 0; i < spec_count; ++i)
        level.reach_specs.push_back(QUORVEL_TRY(read_reach_spec(in)));
    return level;
}

std::optional<std::size_t> find_level_export(const package::PackageSummary& summary) {
    for (std::size_t i = 0; i < summary.exports.size(); ++i)
        if (export_class_name(summary, i) == "Level") return i;
    return std::nullopt;
}

}  // namespace quorvel::map

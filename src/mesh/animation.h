#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "mesh/error.h"
#include "mesh/types.h"
#include "package/object.h"

// The skeletal animation reader's pieces. Moves describe their tracks by key counts only; the
// keys themselves lie in three pools shared by every track and are cut out in stored order.

namespace quorvel::mesh {

struct TrackDescriptor {
    std::size_t rotation_count = 0;
    std::size_t position_count = 0;
    std::size_t time_count = 0;
    float position_scale = 0.0f;  // finite, not negative
    float time_scale = 0.0f;      // finite, not negative
};

struct MoveDescriptor {
    std::vector<std::size_t> bone_indices;  // each below the bone count
    std::vector<TrackDescriptor> tracks;
    std::size_t start_bone = 0;
    float track_time = 0.0f;
};

// The reference bones; every parent index is checked against the bone count.
[[nodiscard]] std::expected<std::vector<AnimationBone>, Error> read_animation_bones(
    package::ObjectReader& reader);
[[nodiscard]] std::expected<std::vector<MoveDescriptor>, Error> read_moves(
    package::ObjectReader& reader, std::size_t bone_count);

// The next `count` entries of `pool` from `cursor`, which advances past them.
// Errors: InvalidIndex { field, cursor + count, pool size } when they run past the pool.
template <typename T>
[[nodiscard]] std::expected<std::span<const T>, Error> take(std::span<const T> pool,
                                                            std::size_t& cursor, std::size_t count,
                                                            std::string_view field) {
    if (count > pool.size() - cursor)
        return std::unexpected(
            Error{InvalidIndex{std::string{field}, cursor + count, pool.size()}});
    const auto slice = pool.subspan(cursor, count);
    cursor += count;
    return slice;
}

}  // namespace quorvel::mesh

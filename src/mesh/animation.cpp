/*
 * Decodes an Animation export into reference bones, moves and per-track keys. The reader reads the
 * bones, then one descriptor per move whose tracks carry only key counts and scales, then the
 * sequence list, then three shared pools of packed rotations, positions and time steps.
 * SkeletalAnimation::decode walks the moves and their tracks in stored order and cuts each track's
 * keys from the pools with take and three running cursors, so where a track's keys start depends
 * on every count before it. Every pool must be used up exactly and no bytes may follow, or the
 * whole decode fails.
 */
#include "mesh/animation.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "mesh/decode.h"
#include "mesh/geometry.h"

namespace quorvel::mesh {

namespace {

// Packed rotation components map ±32767 to ±1 through a sine; the factor is (pi/2)/32767
// rounded to f32.
constexpr float packed_rotation_factor =
    static_cast<float>((3.14159265358979323846 / 2.0) / 32767.0);
// Packed rotations whose vector part is longer than this are damaged, not rounding noise.
constexpr float packed_rotation_limit = 1.001f;

using PackedVector = std::array<std::int16_t, 3>;

// A rotation or position count must be 0, 1 or equal to the time count: with 5 times, 0, 1 or 5
// rotations pass and 3 fails. The error carries rotations, positions and times in that order.
std::expected<void, Error> check_track_counts(const TrackDescriptor& t) {
    const auto fits = [&](std::size_t count) {
        return count == 0 || count == 1 || count == t.time_count;
    };
    if (!fits(t.rotation_count) || !fits(t.position_count))
        return std::unexpected(
            Error{InvalidSkeletalTrack{t.rotation_count, t.position_count, t.time_count}});
    return {};
}

// Layout: a u32 that is read and dropped, three compact-index counts, then the position and time
// scales. Both scales must be finite and not negative, and the counts are checked last.
std::expected<TrackDescriptor, Error> read_track(Reader& reader) {
    TrackDescriptor t;
    QUORVEL_MESH_READ(reader.read_u32());
    t.rotation_count = QUORVEL_TRY(read_count(reader, "animation rotations"));
    t.position_count = QUORVEL_TRY(read_count(reader, "animation positions"));
    t.time_count = QUORVEL_TRY(read_count(reader, "animation times"));
    t.position_scale = QUORVEL_MESH_READ(reader.read_f32());
    t.time_scale = QUORVEL_MESH_READ(reader.read_f32());
    if (!is_finite(t.position_scale) || t.position_scale < 0.0f)
        return std::unexpected(Error{InvalidFloat{"animation position scale", t.position_scale}});
    if (!is_finite(t.time_scale) || t.time_scale < 0.0f)
        return std::unexpected(Error{InvalidFloat{"animation time scale", t.time_scale}});
    QUORVEL_TRY(check_track_counts(t));
    return t;
}

// The three root speed floats are only checked for finiteness and then dropped, and the u32 after
// start_bone is skipped. Every stored bone index must be below bone_count.
std::expected<MoveDescriptor, Error> read_move(Reader& reader, std::size_t bone_count) {
    MoveDescriptor move;
    std::array<float, 3> root_speed{};
    for (auto& v : root_speed) v = QUORVEL_MESH_READ(reader.read_f32());
    move.track_time = QUORVEL_MESH_READ(reader.read_f32());
    move.start_bone = QUORVEL_MESH_READ(reader.read_u32());
    QUORVEL_MESH_READ(reader.read_u32());
    for (const float v : root_speed)
        if (!is_finite(v)) return std::unexpected(Error{InvalidFloat{"animation root speed", NAN}});
    if (!is_finite(move.track_time) || move.track_time < 0.0f)
        return std::unexpected(Error{InvalidFloat{"animation track time", move.track_time}});

    move.bone_indices = QUORVEL_TRY(read_vec(
        reader, "animation bone indices",
        [bone_count](Reader& r) -> std::expected<std::size_t, Error> {
            const std::uint32_t bone = QUORVEL_MESH_READ(r.read_u32());
            if (bone >= bone_count)
                return std::unexpected(Error{InvalidIndex{"animation bone", bone, bone_count}});
            return bone;
        }));
    move.tracks = QUORVEL_TRY(read_vec(reader, "animation tracks", read_track));
    // With an explicit bone list, track k drives bone_indices[k], so the two lists must have the
    // same length. Without one, the tracks drive consecutive bones from start_bone: with 10 bones,
    // start_bone 8 and 3 tracks, 8 + 3 = 11 > 10 fails, while 7 + 3 = 10 passes.
    if (!move.bone_indices.empty()) {
        if (move.bone_indices.size() != move.tracks.size())
            return std::unexpected(
                Error{InvalidSkeletalTrack{move.tracks.size(), move.bone_indices.size(), 0}});
    } else if (move.start_bone + move.tracks.size() > bone_count) {
        // start_bone comes from a u32 and the track count from the data: no overflow.
        return std::unexpected(Error{InvalidIndex{
            "animation start bone", move.start_bone + move.tracks.size(), bone_count}});
    }
    return move;
}

// Each stored i16 becomes sin(stored * (pi/2)/32767), so 32767 gives 1, 0 gives 0 and -16384 gives
// about -0.707. The squared length s of the vector part may pass 1 only by the limit's slack. w is
// the non-negative root of 1 - s, clamped at 0, and all four parts are then divided by the total
// length. Stored (32767, 0, 0) gives s = 1, w = 0 and x = 1, while three full-scale components
// give s = 3 and fail.
std::expected<glm::quat, Error> read_packed_rotation(Reader& reader) {
    std::array<float, 3> v{};
    for (auto& c : v) {
        const auto stored = static_cast<std::int16_t>(QUORVEL_MESH_READ(reader.read_u16()));
        c = std::sin(static_cast<float>(stored) * packed_rotation_factor);
    }
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!is_finite(s) || s > packed_rotation_limit)
        return std::unexpected(Error{InvalidFloat{"packed animation rotation", s}});
    const float w = std::sqrt(std::max(1.0f - s, 0.0f));
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + w * w);
    return quat_xyzw(v[0] / length, v[1] / length, v[2] / length, w / length);
}

// Raw signed components; decode scales them by the track's position scale.
std::expected<PackedVector, Error> read_packed_vector(Reader& reader) {
    PackedVector v{};
    for (auto& c : v) c = static_cast<std::int16_t>(QUORVEL_MESH_READ(reader.read_u16()));
    return v;
}

}  // namespace

// Parents go into a side list and are checked only once the whole list is read, since a bone may
// name a later bone as its parent. Each record is a name, a skipped u32 and the parent u32; the
// parent values are not kept in the returned bones.
std::expected<std::vector<AnimationBone>, Error> read_animation_bones(Reader& reader) {
    std::vector<std::size_t> parents;
    auto bones = QUORVEL_TRY(read_vec(reader, "animation reference bones",
                                      [&parents](Reader& r) -> std::expected<AnimationBone, Error> {
                                          AnimationBone bone;
                                          bone.name =
                                              QUORVEL_TRY(read_name(r, "animation reference bone"));
                                          QUORVEL_MESH_READ(r.read_u32());
                                          parents.push_back(QUORVEL_MESH_READ(r.read_u32()));
                                          return bone;
                                      }));
    for (const std::size_t parent : parents)
        if (parent >= bones.size())
            return std::unexpected(
                Error{InvalidIndex{"animation bone parent", parent, bones.size()}});
    return bones;
}

std::expected<std::vector<MoveDescriptor>, Error> read_moves(Reader& reader,
                                                             std::size_t bone_count) {
    return read_vec(reader, "animation moves",
                    [bone_count](Reader& r) { return read_move(r, bone_count); });
}

// Fails for an out-of-range export index or any class other than Animation. An export with no
// class name becomes an empty string and fails the same way.
std::expected<SkeletalAnimation, Error> SkeletalAnimation::decode(const package::Package& file,
                                                                  std::size_t export_index) {
    const auto& summary = file.summary;
    if (export_index >= summary.exports.size())
        return std::unexpected(Error{Package{package::Error{
            package::InvalidExportIndex{summary.package, export_index, summary.exports.size()}}}});
    const std::string class_name{
        summary.class_name(summary.exports[export_index]).value_or(std::string_view{})};
    if (class_name != "Animation")
        return std::unexpected(Error{UnsupportedAnimationClass{class_name}});

    Reader reader = QUORVEL_MESH_READ(file.export_reader(export_index));
    // Tagged properties are read and dropped until next_property reports the end; the binary
    // layout starts after them.
    while (QUORVEL_MESH_READ(reader.next_property())) {
    }

    SkeletalAnimation animation;
    animation.bones = QUORVEL_TRY(read_animation_bones(reader));
    const auto moves = QUORVEL_TRY(read_moves(reader, animation.bones.size()));
    animation.sequences = QUORVEL_TRY(read_anim_sequences(reader));
    // Sequence k belongs to move k, so the two lists must be the same length.
    if (animation.sequences.size() != moves.size())
        return std::unexpected(
            Error{InvalidSkeletalSequenceLayout{animation.sequences.size(), moves.size()}});
    const auto rotations =
        QUORVEL_TRY(read_vec(reader, "packed animation rotations", read_packed_rotation));
    const auto positions =
        QUORVEL_TRY(read_vec(reader, "packed animation positions", read_packed_vector));
    const auto times = QUORVEL_TRY(
        read_vec(reader, "packed animation times", [](Reader& r) { return lift(r.read_u8()); }));
    if (reader.remaining() != 0)
        return std::unexpected(Error{TrailingData{"skeletal animation", reader.remaining()}});

    // One cursor per pool, shared across every move and track: each take starts where the previous
    // track's keys ended.
    std::size_t rotation_cursor = 0, position_cursor = 0, time_cursor = 0;
    for (const auto& descriptor : moves) {
        AnimationMove move;
        for (const auto& t : descriptor.tracks) {
            const auto r = QUORVEL_TRY(take(std::span{rotations}, rotation_cursor, t.rotation_count,
                                            "packed animation rotations"));
            const auto p = QUORVEL_TRY(take(std::span{positions}, position_cursor, t.position_count,
                                            "packed animation positions"));
            const auto s = QUORVEL_TRY(
                take(std::span{times}, time_cursor, t.time_count, "packed animation times"));
            AnimationTrack track;
            track.rotations.assign(r.begin(), r.end());
            // Positions map ±32767 to ±position_scale: with scale 2, a stored 16384 becomes about
            // 1.0.
            const float factor = t.position_scale / 32767.0f;
            for (const auto& v : p)
                track.positions.push_back({static_cast<float>(v[0]) * factor,
                                           static_cast<float>(v[1]) * factor,
                                           static_cast<float>(v[2]) * factor});
            // Stored times are u8 steps scaled by time_scale and summed into absolute key times:
            // steps 0, 10, 10 with scale 0.1 give 0, 1 and 2.
            float time = 0.0f;
            for (std::size_t k = 0; k < s.size(); ++k) {
                const float step = static_cast<float>(s[k]) * t.time_scale;
                time = k == 0 ? step : time + step;
                track.times.push_back(time);
            }
            QUORVEL_TRY(check_track_counts(t));
            move.tracks.push_back(std::move(track));
        }
        move.bone_indices = descriptor.bone_indices;
        move.start_bone = descriptor.start_bone;
        move.track_time = descriptor.track_time;
        animation.moves.push_back(std::move(move));
    }
    // Pool entries left unclaimed after the last track make the file invalid. The error reports
    // the leftover rotations, positions and times.
    if (rotation_cursor != rotations.size() || position_cursor != positions.size() ||
        time_cursor != times.size())
        return std::unexpected(Error{InvalidSkeletalTrack{rotations.size() - rotation_cursor,
                                                          positions.size() - position_cursor,
                                                          times.size() - time_cursor}});
    return animation;
}

}  // namespace quorvel::mesh

/*
 * Turns each alternative of the mesh Error variant into a one-line message, with one failure_text
 * overload per alternative. Floats go through base::float_text and vectors through vector_text, so
 * numbers in every message print the same way.
 */
#include "mesh/error.h"

#include "base/error_define.h"
#include "base/float_text.h"

#include <fmt/format.h>

namespace quorvel::mesh {

namespace {

// Formats a vector as "[x, y, z]", each component through float_text; only the InvalidBounds
// message uses it.
std::string vector_text(const glm::vec3& v) {
    return fmt::format("[{}, {}, {}]", base::float_text(v.x), base::float_text(v.y),
                       base::float_text(v.z));
}

}  // namespace

// A package read failure shows the package error's own message, with nothing added.
std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const InvalidCount& e) {
    return fmt::format("{} has invalid count {}", e.field, e.count);
}

// Both offsets print in hex with a 0x prefix, so an array that stopped at 0x1a0 instead of 0x1c0
// reads "ended at 0x1a0, expected 0x1c0".
std::string failure_text(const InvalidLazyArray& e) {
    return fmt::format("{} lazy array ended at {:#x}, expected {:#x}", e.field, e.actual,
                       e.expected);
}

// The upper bound printed is the list length, which valid indices never reach: index 5 in a list
// of 5 reads "outside 0..5".
std::string failure_text(const InvalidIndex& e) {
    return fmt::format("{} index {} is outside 0..{}", e.field, e.index, e.length);
}

std::string failure_text(const InvalidAnimationLayout& e) {
    return fmt::format("mesh animation has {} vertices per frame and {} frames, but {} vertices",
                       e.frame_vertices, e.animation_frames, e.vertex_count);
}

std::string failure_text(const InvalidAnimationSequence& e) {
    return fmt::format("animation sequence {} uses frames {}..{}, but the mesh has {} frames",
                       e.name, e.start_frame, e.end_frame, e.animation_frames);
}

std::string failure_text(const EmptyAnimationSequence& e) {
    return fmt::format("animation sequence {} has no frames", e.name);
}

std::string failure_text(const InvalidAnimationFrame& e) {
    return fmt::format("animation frame {} is outside 0..{}", e.frame, e.animation_frames);
}

std::string failure_text(const InvalidAnimationPhase& e) {
    return fmt::format("animation phase must be finite, got {}", base::float_text(e.phase));
}

// NoVertexAnimation and NoSkeletalMesh carry no fields, so their text is fixed.
std::string failure_text(const NoVertexAnimation&) { return "mesh has no vertex animation frames"; }

std::string failure_text(const NoSkeletalMesh&) { return "mesh has no skeletal skinning data"; }

std::string failure_text(const InvalidSkeletalSequenceLayout& e) {
    return fmt::format("skeletal animation has {} sequences but {} motion chunks", e.sequence_count,
                       e.move_count);
}

// The geometry reader passes NAN here for position and weapon-adjustment failures, so the value
// shown is not always the component that failed.
std::string failure_text(const InvalidFloat& e) {
    return fmt::format("{} has invalid floating-point value {}", e.field,
                       base::float_text(e.value));
}

std::string failure_text(const InvalidBounds& e) {
    return fmt::format("mesh bounds minimum {} exceeds maximum {}", vector_text(e.minimum),
                       vector_text(e.maximum));
}

std::string failure_text(const InvalidSkeletalTrack& e) {
    return fmt::format("skeletal animation track has {} rotations, {} positions, and {} times",
                       e.quaternions, e.positions, e.times);
}

std::string failure_text(const InvalidSkeletalWeights& e) {
    return fmt::format(
        "skeletal mesh has {} bones, {} weight-index records, {} weights, and {} local points",
        e.bones, e.weight_indices, e.weights, e.local_points);
}

std::string failure_text(const TrailingData& e) {
    return fmt::format("{} has {} unparsed bytes", e.object, e.remaining);
}

std::string failure_text(const UnsupportedClass& e) {
    return fmt::format("unsupported mesh class {}", e.class_name);
}

std::string failure_text(const UnsupportedAnimationClass& e) {
    return fmt::format("unsupported animation class {}", e.class_name);
}

std::string failure_text(const AnimationTooLarge& e) {
    return fmt::format(
        "mesh animation has {} frames of {} triangles, too many to compute normals for", e.frames,
        e.triangles);
}

// `used` is the running total of weight counts at the bone where it first passed the stored weight
// count, not the total over every bone.
std::string failure_text(const BoneWeightsReused& e) {
    return fmt::format("skeletal mesh bones use {} weights between them, but it stores {}", e.used,
                       e.weights);
}

}  // namespace quorvel::mesh

// Invoked at global scope with the fully qualified type, to match QUORVEL_DECLARE_ERROR in
// error.h.
QUORVEL_DEFINE_ERROR(quorvel::mesh::Error);

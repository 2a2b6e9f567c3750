#include "mesh/error.h"

#include <fmt/format.h>

#include "base/float_text.h"

namespace quorvel::mesh {

namespace {

std::string vector_text(const glm::vec3& v) {
    return fmt::format("[{}, {}, {}]", base::float_text(v.x), base::float_text(v.y),
                       base::float_text(v.z));
}

}  // namespace

std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const InvalidCount& e) {
    return fmt::format("{} has invalid count {}", e.field, e.count);
}

std::string failure_text(const InvalidLazyArray& e) {
    return fmt::format("{} lazy array ended at {:#x}, expected {:#x}", e.field, e.actual,
                       e.expected);
}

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

std::string failure_text(const NoVertexAnimation&) { return "mesh has no vertex animation frames"; }

std::string failure_text(const NoSkeletalMesh&) { return "mesh has no skeletal skinning data"; }

std::string failure_text(const InvalidSkeletalSequenceLayout& e) {
    return fmt::format("skeletal animation has {} sequences but {} motion chunks", e.sequence_count,
                       e.move_count);
}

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

std::string failure_text(const BoneWeightsReused& e) {
    return fmt::format("skeletal mesh bones use {} weights between them, but it stores {}", e.used,
                       e.weights);
}

using base::DebugStruct;

std::string failure_debug(const Package& e) {
    return DebugStruct{"Package"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const InvalidCount& e) {
    return DebugStruct{"InvalidCount"}.field("field", e.field).field("count", e.count).finish();
}
std::string failure_debug(const InvalidLazyArray& e) {
    return DebugStruct{"InvalidLazyArray"}
        .field("field", e.field)
        .field("actual", e.actual)
        .field("expected", e.expected)
        .finish();
}
std::string failure_debug(const InvalidIndex& e) {
    return DebugStruct{"InvalidIndex"}
        .field("field", e.field)
        .field("index", e.index)
        .field("length", e.length)
        .finish();
}
std::string failure_debug(const InvalidAnimationLayout& e) {
    return DebugStruct{"InvalidAnimationLayout"}
        .field("frame_vertices", e.frame_vertices)
        .field("animation_frames", e.animation_frames)
        .field("vertex_count", e.vertex_count)
        .finish();
}
std::string failure_debug(const InvalidAnimationSequence& e) {
    return DebugStruct{"InvalidAnimationSequence"}
        .field("name", e.name)
        .field("start_frame", e.start_frame)
        .field("end_frame", e.end_frame)
        .field("animation_frames", e.animation_frames)
        .finish();
}
std::string failure_debug(const EmptyAnimationSequence& e) {
    return DebugStruct{"EmptyAnimationSequence"}.field("name", e.name).finish();
}
std::string failure_debug(const InvalidAnimationFrame& e) {
    return DebugStruct{"InvalidAnimationFrame"}
        .field("frame", e.frame)
        .field("animation_frames", e.animation_frames)
        .finish();
}
std::string failure_debug(const InvalidAnimationPhase& e) {
    return fmt::format("InvalidAnimationPhase({})", base::float_debug_text(e.phase));
}
std::string failure_debug(const NoVertexAnimation&) { return "NoVertexAnimation"; }
std::string failure_debug(const NoSkeletalMesh&) { return "NoSkeletalMesh"; }
std::string failure_debug(const InvalidSkeletalSequenceLayout& e) {
    return DebugStruct{"InvalidSkeletalSequenceLayout"}
        .field("sequence_count", e.sequence_count)
        .field("move_count", e.move_count)
        .finish();
}
std::string failure_debug(const InvalidFloat& e) {
    return fmt::format("InvalidFloat {{ field: {:?}, value: {} }}", e.field,
                       base::float_debug_text(e.value));
}
std::string failure_debug(const InvalidBounds& e) {
    return fmt::format("InvalidBounds {{ minimum: {}, maximum: {} }}", vector_text(e.minimum),
                       vector_text(e.maximum));
}
std::string failure_debug(const InvalidSkeletalTrack& e) {
    return DebugStruct{"InvalidSkeletalTrack"}
        .field("quaternions", e.quaternions)
        .field("positions", e.positions)
        .field("times", e.times)
        .finish();
}
std::string failure_debug(const InvalidSkeletalWeights& e) {
    return DebugStruct{"InvalidSkeletalWeights"}
        .field("bones", e.bones)
        .field("weight_indices", e.weight_indices)
        .field("weights", e.weights)
        .field("local_points", e.local_points)
        .finish();
}
std::string failure_debug(const TrailingData& e) {
    return DebugStruct{"TrailingData"}
        .field("object", e.object)
        .field("remaining", e.remaining)
        .finish();
}
std::string failure_debug(const UnsupportedClass& e) {
    return fmt::format("UnsupportedClass({:?})", e.class_name);
}
std::string failure_debug(const UnsupportedAnimationClass& e) {
    return fmt::format("UnsupportedAnimationClass({:?})", e.class_name);
}

std::string failure_debug(const AnimationTooLarge& e) {
    return DebugStruct{"AnimationTooLarge"}
        .field("frames", e.frames)
        .field("triangles", e.triangles)
        .finish();
}

std::string failure_debug(const BoneWeightsReused& e) {
    return DebugStruct{"BoneWeightsReused"}
        .field("used", e.used)
        .field("weights", e.weights)
        .finish();
}

std::optional<std::string> error_source(const Package& e) { return e.source.source(); }

}  // namespace quorvel::mesh

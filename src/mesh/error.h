#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <glm/vec3.hpp>

#include "base/error.h"
#include "package/error.h"

namespace quorvel::mesh {

// Why a mesh or skeletal animation could not be decoded or sampled. `field` values are fixed
// labels naming the list or value that failed.
struct Package {
    package::Error source;
};
struct InvalidCount {
    std::string field;
    std::int32_t count;
};
struct InvalidLazyArray {
    std::string field;
    std::size_t actual;
    std::uint32_t expected;
};
struct InvalidIndex {
    std::string field;
    std::size_t index, length;
};
struct InvalidAnimationLayout {
    std::size_t frame_vertices, animation_frames, vertex_count;
};
struct InvalidAnimationSequence {
    std::string name;
    std::size_t start_frame, end_frame, animation_frames;
};
struct EmptyAnimationSequence {
    std::string name;
};
struct InvalidAnimationFrame {
    std::size_t frame, animation_frames;
};
struct InvalidAnimationPhase {
    float phase;
};
struct NoVertexAnimation {};
struct NoSkeletalMesh {};
struct InvalidSkeletalSequenceLayout {
    std::size_t sequence_count, move_count;
};
struct InvalidFloat {
    std::string field;
    float value;
};
struct InvalidBounds {
    glm::vec3 minimum, maximum;
};
struct InvalidSkeletalTrack {
    std::size_t quaternions, positions, times;
};
struct InvalidSkeletalWeights {
    std::size_t bones, weight_indices, weights, local_points;
};
struct TrailingData {
    std::string object;
    std::size_t remaining;
};
struct UnsupportedClass {
    std::string class_name;
};
struct UnsupportedAnimationClass {
    std::string class_name;
};
// Every stored weight belongs to one bone; ranges that overlap would multiply the influences.
struct BoneWeightsReused {
    std::size_t used, weights;
};
// Per-frame normals cost frames × triangles face normals; a damaged file can ask for billions.
struct AnimationTooLarge {
    std::size_t frames, triangles;
};

std::string failure_text(const Package&);
std::string failure_text(const InvalidCount&);
std::string failure_text(const InvalidLazyArray&);
std::string failure_text(const InvalidIndex&);
std::string failure_text(const InvalidAnimationLayout&);
std::string failure_text(const InvalidAnimationSequence&);
std::string failure_text(const EmptyAnimationSequence&);
std::string failure_text(const InvalidAnimationFrame&);
std::string failure_text(const InvalidAnimationPhase&);
std::string failure_text(const NoVertexAnimation&);
std::string failure_text(const NoSkeletalMesh&);
std::string failure_text(const InvalidSkeletalSequenceLayout&);
std::string failure_text(const InvalidFloat&);
std::string failure_text(const InvalidBounds&);
std::string failure_text(const InvalidSkeletalTrack&);
std::string failure_text(const InvalidSkeletalWeights&);
std::string failure_text(const TrailingData&);
std::string failure_text(const UnsupportedClass&);
std::string failure_text(const UnsupportedAnimationClass&);
std::string failure_text(const AnimationTooLarge&);
std::string failure_text(const BoneWeightsReused&);

std::string failure_debug(const Package&);
std::string failure_debug(const InvalidCount&);
std::string failure_debug(const InvalidLazyArray&);
std::string failure_debug(const InvalidIndex&);
std::string failure_debug(const InvalidAnimationLayout&);
std::string failure_debug(const InvalidAnimationSequence&);
std::string failure_debug(const EmptyAnimationSequence&);
std::string failure_debug(const InvalidAnimationFrame&);
std::string failure_debug(const InvalidAnimationPhase&);
std::string failure_debug(const NoVertexAnimation&);
std::string failure_debug(const NoSkeletalMesh&);
std::string failure_debug(const InvalidSkeletalSequenceLayout&);
std::string failure_debug(const InvalidFloat&);
std::string failure_debug(const InvalidBounds&);
std::string failure_debug(const InvalidSkeletalTrack&);
std::string failure_debug(const InvalidSkeletalWeights&);
std::string failure_debug(const TrailingData&);
std::string failure_debug(const UnsupportedClass&);
std::string failure_debug(const UnsupportedAnimationClass&);
std::string failure_debug(const AnimationTooLarge&);
std::string failure_debug(const BoneWeightsReused&);

// A wrapped package failure keeps the package error's own cause.
std::optional<std::string> error_source(const Package&);

// The mesh library's error: one alternative per failure. A package read failure is kept
// whole as `Package` and shows the package error's text unchanged.
class Error
    : public base::ErrorBase<
          Error,
          std::variant<Package, InvalidCount, InvalidLazyArray, InvalidIndex,
                       InvalidAnimationLayout, InvalidAnimationSequence, EmptyAnimationSequence,
                       InvalidAnimationFrame, InvalidAnimationPhase, NoVertexAnimation,
                       NoSkeletalMesh, InvalidSkeletalSequenceLayout, InvalidFloat, InvalidBounds,
                       InvalidSkeletalTrack, InvalidSkeletalWeights, TrailingData, UnsupportedClass,
                       UnsupportedAnimationClass, AnimationTooLarge, BoneWeightsReused>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::mesh

#pragma once

#include <cstddef>
#include <cstdint>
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
    QUORVEL_FIELDS(source)
};
struct InvalidCount {
    std::string field;
    std::int32_t count;
    QUORVEL_FIELDS(field, count)
};
struct InvalidLazyArray {
    std::string field;
    std::size_t actual;
    std::uint32_t expected;
    QUORVEL_FIELDS(field, actual, expected)
};
struct InvalidIndex {
    std::string field;
    std::size_t index, length;
    QUORVEL_FIELDS(field, index, length)
};
struct InvalidAnimationLayout {
    std::size_t frame_vertices, animation_frames, vertex_count;
    QUORVEL_FIELDS(frame_vertices, animation_frames, vertex_count)
};
struct InvalidAnimationSequence {
    std::string name;
    std::size_t start_frame, end_frame, animation_frames;
    QUORVEL_FIELDS(name, start_frame, end_frame, animation_frames)
};
struct EmptyAnimationSequence {
    std::string name;
    QUORVEL_FIELDS(name)
};
struct InvalidAnimationFrame {
    std::size_t frame, animation_frames;
    QUORVEL_FIELDS(frame, animation_frames)
};
struct InvalidAnimationPhase {
    float phase;
    QUORVEL_FIELDS(phase)
};
struct NoVertexAnimation {};
struct NoSkeletalMesh {};
struct InvalidSkeletalSequenceLayout {
    std::size_t sequence_count, move_count;
    QUORVEL_FIELDS(sequence_count, move_count)
};
struct InvalidFloat {
    std::string field;
    float value;
    QUORVEL_FIELDS(field, value)
};
struct InvalidBounds {
    glm::vec3 minimum, maximum;
    QUORVEL_FIELDS(minimum, maximum)
};
struct InvalidSkeletalTrack {
    std::size_t quaternions, positions, times;
    QUORVEL_FIELDS(quaternions, positions, times)
};
struct InvalidSkeletalWeights {
    std::size_t bones, weight_indices, weights, local_points;
    QUORVEL_FIELDS(bones, weight_indices, weights, local_points)
};
struct TrailingData {
    std::string object;
    std::size_t remaining;
    QUORVEL_FIELDS(object, remaining)
};
struct UnsupportedClass {
    std::string class_name;
    QUORVEL_FIELDS(class_name)
};
struct UnsupportedAnimationClass {
    std::string class_name;
    QUORVEL_FIELDS(class_name)
};
// Every stored weight belongs to one bone; ranges that overlap would multiply the influences.
struct BoneWeightsReused {
    std::size_t used, weights;
    QUORVEL_FIELDS(used, weights)
};
// Per-frame normals cost frames × triangles face normals; a damaged file can ask for billions.
struct AnimationTooLarge {
    std::size_t frames, triangles;
    QUORVEL_FIELDS(frames, triangles)
};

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

QUORVEL_DECLARE_ERROR(quorvel::mesh::Error);

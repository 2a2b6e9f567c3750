#pragma once

#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace quorvel::physics {

// Why a BSP model could not be turned into a collision model. Node indices are positions in
// the model's node list; offsets are positions in its leaf-hull stream.
struct InvalidHullOffset {
    std::size_t node;
    std::int32_t offset;
    QUORVEL_FIELDS(node, offset)
};
struct UnterminatedHull {
    std::size_t node;
    std::int32_t offset;
    QUORVEL_FIELDS(node, offset)
};
struct MissingHullBounds {
    std::size_t node;
    std::int32_t offset;
    QUORVEL_FIELDS(node, offset)
};
struct InvalidHullPlane {
    std::size_t node;
    std::size_t plane;
    QUORVEL_FIELDS(node, plane)
};
struct NonFiniteHullBounds {
    std::size_t node;
    QUORVEL_FIELDS(node)
};
struct InvertedHullBounds {
    std::size_t node;
    QUORVEL_FIELDS(node)
};
struct NonFiniteHullPlane {
    std::size_t node;
    QUORVEL_FIELDS(node)
};
// The child links reach `node` a second time: the tree has a cycle or a shared subtree, which
// a walk could follow forever or an exponential number of times.
struct RepeatedTreeNode {
    std::size_t node;
    QUORVEL_FIELDS(node)
};
// Following coplanar links from `node` comes back to it.
struct CyclicCoplanarChain {
    std::size_t node;
    QUORVEL_FIELDS(node)
};
// The tree is deeper than the fixed walk stacks of the queries can hold.
struct TreeTooDeep {
    std::size_t limit;
    QUORVEL_FIELDS(limit)
};

// The collision library's one error: a BSP model that cannot be built into a collision model.
// Queries never fail; only the build does.
class Error
    : public base::ErrorBase<
          Error, std::variant<InvalidHullOffset, UnterminatedHull, MissingHullBounds,
                              InvalidHullPlane, NonFiniteHullBounds, InvertedHullBounds,
                              NonFiniteHullPlane, RepeatedTreeNode, CyclicCoplanarChain,
                              TreeTooDeep>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::physics

QUORVEL_DECLARE_ERROR(quorvel::physics::Error);

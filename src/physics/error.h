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
};
struct UnterminatedHull {
    std::size_t node;
    std::int32_t offset;
};
struct MissingHullBounds {
    std::size_t node;
    std::int32_t offset;
};
struct InvalidHullPlane {
    std::size_t node;
    std::size_t plane;
};
struct NonFiniteHullBounds {
    std::size_t node;
};
struct InvertedHullBounds {
    std::size_t node;
};
struct NonFiniteHullPlane {
    std::size_t node;
};
// The child links reach `node` a second time: the tree has a cycle or a shared subtree, which
// a walk could follow forever or an exponential number of times.
struct RepeatedTreeNode {
    std::size_t node;
};
// Following coplanar links from `node` comes back to it.
struct CyclicCoplanarChain {
    std::size_t node;
};
// The tree is deeper than the fixed walk stacks of the queries can hold.
struct TreeTooDeep {
    std::size_t limit;
};

std::string failure_text(const InvalidHullOffset&);
std::string failure_text(const UnterminatedHull&);
std::string failure_text(const MissingHullBounds&);
std::string failure_text(const InvalidHullPlane&);
std::string failure_text(const NonFiniteHullBounds&);
std::string failure_text(const InvertedHullBounds&);
std::string failure_text(const NonFiniteHullPlane&);
std::string failure_text(const RepeatedTreeNode&);
std::string failure_text(const CyclicCoplanarChain&);
std::string failure_text(const TreeTooDeep&);

std::string failure_debug(const InvalidHullOffset&);
std::string failure_debug(const UnterminatedHull&);
std::string failure_debug(const MissingHullBounds&);
std::string failure_debug(const InvalidHullPlane&);
std::string failure_debug(const NonFiniteHullBounds&);
std::string failure_debug(const InvertedHullBounds&);
std::string failure_debug(const NonFiniteHullPlane&);
std::string failure_debug(const RepeatedTreeNode&);
std::string failure_debug(const CyclicCoplanarChain&);
std::string failure_debug(const TreeTooDeep&);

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

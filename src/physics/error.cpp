/*
 * Gives each way a BSP model can fail to build into a collision model a one-line English message,
 * formatted with fmt, naming the node and, where it has one, the hull offset or plane node
 * involved. The macro at the end is the definition that pairs with the declaration of Error in the
 * header.
 */
#include "physics/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::physics {

// The offset is a signed 32-bit value, so a negative stream position prints with its sign.
std::string failure_text(const InvalidHullOffset& e) {
    return fmt::format("BSP node {} collision hull starts outside the leaf-hull stream at {}",
                       e.node, e.offset);
}

std::string failure_text(const UnterminatedHull& e) {
    return fmt::format("BSP node {} collision hull at {} has no terminating marker", e.node,
                       e.offset);
}

std::string failure_text(const MissingHullBounds& e) {
    return fmt::format("BSP node {} collision hull at {} is missing its bounds", e.node,
                       e.offset);
}

std::string failure_text(const InvalidHullPlane& e) {
    return fmt::format("BSP node {} collision hull references missing plane node {}", e.node,
                       e.plane);
}

std::string failure_text(const NonFiniteHullBounds& e) {
    return fmt::format("BSP node {} collision hull has non-finite bounds", e.node);
}

std::string failure_text(const InvertedHullBounds& e) {
    return fmt::format("BSP node {} collision hull has inverted bounds", e.node);
}

std::string failure_text(const NonFiniteHullPlane& e) {
    return fmt::format("BSP node {} collision hull has a non-finite plane", e.node);
}

std::string failure_text(const RepeatedTreeNode& e) {
    return fmt::format("BSP node {} is reached more than once through child links", e.node);
}

std::string failure_text(const CyclicCoplanarChain& e) {
    return fmt::format("BSP node {} coplanar chain loops back on itself", e.node);
}

// The limit is the depth the fixed walk stacks of the queries can hold, not a node index.
std::string failure_text(const TreeTooDeep& e) {
    return fmt::format("BSP tree is deeper than {} nodes", e.limit);
}

}  // namespace quorvel::physics

QUORVEL_DEFINE_ERROR(quorvel::physics::Error);

#include "physics/error.h"

#include <fmt/format.h>

namespace quorvel::physics {

using base::DebugStruct;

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

std::string failure_text(const TreeTooDeep& e) {
    return fmt::format("BSP tree is deeper than {} nodes", e.limit);
}

std::string failure_debug(const InvalidHullOffset& e) {
    return DebugStruct{"InvalidHullOffset"}.field("node", e.node).field("offset", e.offset).finish();
}

std::string failure_debug(const UnterminatedHull& e) {
    return DebugStruct{"UnterminatedHull"}.field("node", e.node).field("offset", e.offset).finish();
}

std::string failure_debug(const MissingHullBounds& e) {
    return DebugStruct{"MissingHullBounds"}.field("node", e.node).field("offset", e.offset).finish();
}

std::string failure_debug(const InvalidHullPlane& e) {
    return DebugStruct{"InvalidHullPlane"}.field("node", e.node).field("plane", e.plane).finish();
}

std::string failure_debug(const NonFiniteHullBounds& e) {
    return DebugStruct{"NonFiniteHullBounds"}.field("node", e.node).finish();
}

std::string failure_debug(const InvertedHullBounds& e) {
    return DebugStruct{"InvertedHullBounds"}.field("node", e.node).finish();
}

std::string failure_debug(const NonFiniteHullPlane& e) {
    return DebugStruct{"NonFiniteHullPlane"}.field("node", e.node).finish();
}

std::string failure_debug(const RepeatedTreeNode& e) {
    return DebugStruct{"RepeatedTreeNode"}.field("node", e.node).finish();
}

std::string failure_debug(const CyclicCoplanarChain& e) {
    return DebugStruct{"CyclicCoplanarChain"}.field("node", e.node).finish();
}

std::string failure_debug(const TreeTooDeep& e) {
    return DebugStruct{"TreeTooDeep"}.field("limit", e.limit).finish();
}

}  // namespace quorvel::physics

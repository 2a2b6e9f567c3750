#pragma once

#include <expected>
#include <string_view>

#include "package/resolver.h"
#include "runtime/world/error.h"
#include "script/metadata.h"

namespace quorvel::world::detail {

// The class name of an export as its package spells it; empty for an export without a class
// or past the table, which matches no property class.
[[nodiscard]] inline std::string_view export_class(const package::ResolvedObject& object) {
    const auto& summary = object.package->summary;
    if (object.export_index >= summary.exports.size()) return {};
    return summary.class_name(summary.exports[object.export_index]).value_or("");
}

// The export's own object name; empty past the table.
[[nodiscard]] inline std::string_view export_name(const package::ResolvedObject& object) {
    const auto& summary = object.package->summary;
    if (object.export_index >= summary.exports.size()) return {};
    return summary.export_name(summary.exports[object.export_index]);
}

[[nodiscard]] inline std::expected<script::PropertyMetadata, DispatchError> property_metadata(
    const package::ResolvedObject& property) {
    return lift(script::PropertyMetadata::decode(*property.package, property.export_index));
}

}  // namespace quorvel::world::detail

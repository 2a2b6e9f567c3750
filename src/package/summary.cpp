/*
 * Turns a parsed PackageSummary's references and name indexes into text with bounds-checked
 * lookups. object_name picks the import or export table by the reference's kind and passes that
 * entry's name index through name, so an out-of-range index at either step yields nothing instead
 * of an invalid access. to_string renders a reference for debugging.
 */
#include "package/summary.h"

#include <fmt/format.h>

namespace quorvel::package {

std::string to_string(const ObjectReference& reference) {
    switch (reference.kind) {
        case ObjectReference::Kind::Export: return fmt::format("Export({})", reference.index);
        case ObjectReference::Kind::Import: return fmt::format("Import({})", reference.index);
        case ObjectReference::Kind::None: break;
    }
    return "None";
}

std::optional<std::string_view> PackageSummary::name(std::size_t index) const {
    if (index >= names.size()) return std::nullopt;
    return std::string_view{names[index].name};
}

std::optional<std::string_view> PackageSummary::object_name(ObjectReference reference) const {
    switch (reference.kind) {
        case ObjectReference::Kind::Export:
            if (reference.index >= exports.size()) return std::nullopt;
            return name(exports[reference.index].object_name);
        case ObjectReference::Kind::Import:
            if (reference.index >= imports.size()) return std::nullopt;
            return name(imports[reference.index].object_name);
        case ObjectReference::Kind::None: break;
    }
    return std::nullopt;
}

std::optional<std::string_view> PackageSummary::class_name(const Export& entry) const {
    return object_name(entry.class_ref);
}

// An out-of-range name index gives an empty view; read_summary checks every export name index, so
// this fallback shows only for summaries built some other way.
std::string_view PackageSummary::export_name(const Export& entry) const {
    return name(entry.object_name).value_or(std::string_view{});
}

}  // namespace quorvel::package

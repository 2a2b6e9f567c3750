/*
 * Reads an object's export name from its package, empty when out of range, and builds its cache
 * key from package name and export index.
 */
#include "scene/object.h"

namespace quorvel::scene {

std::string SceneObject::name() const {
    if (!package || export_index >= package->summary.exports.size()) return {};
    const auto& summary = package->summary;
    return std::string{summary.export_name(summary.exports[export_index])};
}

SceneObjectId SceneObject::id() const {
    return SceneObjectId{package ? std::string{*package->name()} : std::string{}, export_index};
}

}  // namespace quorvel::scene

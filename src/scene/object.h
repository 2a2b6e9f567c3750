#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "package/package.h"

namespace quorvel::scene {

// The identity of a package object: the package's name text and the export index. The key of
// every decoding cache of a scene, so that an object decoded once is shared by every user.
struct SceneObjectId {
    std::string package;
    std::size_t export_index = 0;

    friend bool operator==(const SceneObjectId&, const SceneObjectId&) = default;
};

struct SceneObjectIdHash {
    [[nodiscard]] std::size_t operator()(const SceneObjectId& id) const {
        const std::size_t h = std::hash<std::string>{}(id.package);
        return h ^ (std::hash<std::size_t>{}(id.export_index) + 0x9e3779b97f4a7c15ull +
                    (h << 6) + (h >> 2));
    }
};

// A resolved package object: the package that holds the export (shared read-only) and the
// export's index there. Scenes only build these from exports that exist.
struct SceneObject {
    std::shared_ptr<const package::Package> package;
    std::size_t export_index = 0;

    // The export's object name from the package's name table (a copy); empty when the export
    // index lies outside the table.
    [[nodiscard]] std::string name() const;
    // The cache key of this object.
    [[nodiscard]] SceneObjectId id() const;

    // Same package (by handle) and same export.
    friend bool operator==(const SceneObject& a, const SceneObject& b) {
        return a.package == b.package && a.export_index == b.export_index;
    }
};

}  // namespace quorvel::scene

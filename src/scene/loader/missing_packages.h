#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <spdlog/common.h>

#include "map/bsp.h"
#include "package/package.h"
#include "package/resolver.h"
#include "scene/error.h"
#include "scene/texture_error.h"

namespace quorvel::scene {

// A package the level names that the installation does not have, and how much of the level
// names it. Levels made by players often name packages of their own; the level plays with what
// resolves, and this record is what the one warning per package is made of.
struct MissingPackage {
    std::string name;          // as the level spells it
    std::size_t surfaces = 0;  // BSP surfaces whose texture lies in it
    std::size_t actors = 0;    // level actors whose class or an object property lies in it
    std::size_t classes = 0;   // of those, the actors whose class lies in it
    std::size_t sounds = 0;    // sounds and songs of it the level names
    std::size_t objects = 0;   // every object of it the level names, those above included
    std::vector<std::string> examples;  // up to three of those objects, "Package.Group.Name"

    friend bool operator==(const MissingPackage&, const MissingPackage&) = default;
};

// How many example objects a missing package's record keeps.
inline constexpr std::size_t missing_package_examples = 3;

// A surface or actor of the level that met a package the installation lacks while it was
// loaded or changed, however far from the level's own references: a texture's palette, a
// class's defaults or superclass, a mesh's textures.
struct MissingPackageUse {
    enum class User : std::uint8_t { Surface, Actor };
    User user = User::Actor;
    std::size_t index = 0;  // the surface's index, or the actor's index in the scene
    package::resolve::MissingPackage missing;  // the package and the object sought in it
};

// The packages the level names that `store` has no file for, each with what of the level
// names it. First the packages of the map's imports (the outermost package of each import's
// chain), in the order the import table first names them: the surfaces of `surfaces`, the
// actors (entry i of `actor_exports` is the map export actor i was placed from, none for
// others; their class and every object or class property of their property blocks) and the
// sound and music objects. Then what `uses` met beyond the map's own references, packages
// first met there appended in that order. Each surface, actor and object is counted once per
// package. An import whose chain does not end in a package, and an actor whose property block
// cannot be read, are passed over. Never fails.
[[nodiscard]] std::vector<MissingPackage> find_missing_packages(
    const package::PackageStore& store, const package::Package& map,
    std::span<const map::BspSurface> surfaces,
    std::span<const std::optional<std::size_t>> actor_exports,
    std::span<const MissingPackageUse> uses);

// The warning's sentence: "package `X` is not installed: 412 surfaces, 3 actors use it" ("1
// surface uses it"), the counts that are not 0 among surfaces, actors and sounds; "... the
// level names 2 objects in it" when none of those is.
[[nodiscard]] std::string missing_package_text(const MissingPackage& missing);

// Logs one warning per missing package: the sentence, then the fields `package`, `surfaces`,
// `actors`, `sounds`, `objects` and `examples` (the example names joined by ", ").
void log_missing_packages(std::span<const MissingPackage> missing);

// The package a failure says the installation lacks, with the object sought in it: a resolver
// failure, or a texture or scene failure that keeps one whole; null for any other failure.
[[nodiscard]] const package::resolve::MissingPackage* missing_package_of(
    const package::ResolveError& error);
[[nodiscard]] const package::resolve::MissingPackage* missing_package_of(
    const TextureError& error);
[[nodiscard]] const package::resolve::MissingPackage* missing_package_of(const Error& error);

// The level a loading problem of one surface or actor is logged at: DEBUG when it comes of a
// package the installation lacks (the package's one warning speaks for every object that
// names it), WARN otherwise.
template <typename Failure>
[[nodiscard]] spdlog::level::level_enum problem_level(const Failure& error) {
    return missing_package_of(error) != nullptr ? spdlog::level::debug : spdlog::level::warn;
}

}  // namespace quorvel::scene

/*
 * Builds a map package for the sample game's levels by wrapping a MapWriter with caches, so each
 * package and each texture is imported once while actors are appended in call order. The LevelInfo
 * reference is taken in the constructor, before any export exists, and every actor written later
 * gets it as its Level property, so the first actor a caller adds must be the LevelInfo.
 */
#include "support/sample_game/level_builder.h"

#include <utility>

namespace quorvel::support {

// next_reference is read before any actor is exported, so it is the reference the first actor
// added will receive.
LevelBuilder::LevelBuilder() { m_level_info = m_map.next_reference(); }

std::int32_t LevelBuilder::import(std::string_view package, std::string_view group,
                                  std::string_view name, std::string_view class_name) {
    std::int32_t outer = package_import(package);
    // An empty group puts the object straight under the package; the group import is made afresh
    // on each call, only the package import is cached.
    if (!group.empty())
        outer = m_map.package().import_object({.class_package = "Core",
                                               .class_name = "Package",
                                               .package = outer,
                                               .object_name = std::string{group}});
    return m_map.package().import_object({.class_package = "Engine",
                                          .class_name = std::string{class_name},
                                          .package = outer,
                                          .object_name = std::string{name}});
}

std::int32_t LevelBuilder::texture(const sample_art::TextureName& name) {
    // The key joins group and name, so two textures with the same name in different groups stay
    // apart.
    const std::string key = std::string{name.group} + "." + std::string{name.name};
    if (const auto found = m_textures.find(key); found != m_textures.end()) return found->second;
    const auto made = import(sample_art::texture_package, name.group, name.name, name.class_name);
    m_textures.emplace(key, made);
    return made;
}

std::int32_t LevelBuilder::actor(std::string_view class_package, std::string_view class_name,
                                 std::string name, glm::vec3 location,
                                 const std::function<void(PropertyWriter&)>& more) {
    PropertyWriter p{m_map.package()};
    // Location and Level are written first, so any properties `more` writes follow them in the
    // block.
    p.vector_value("Location", location.x, location.y, location.z)
        .object_value("Level", m_level_info);
    if (more) more(p);
    const std::int32_t ref = m_map.actor(class_name, std::move(name), p.bytes(), 0, class_package);
    m_actors.push_back(ref);
    return ref;
}

std::int32_t LevelBuilder::package_import(std::string_view package) {
    const std::string key{package};
    if (const auto found = m_packages.find(key); found != m_packages.end()) return found->second;
    const auto made = m_map.package().import_object(
        {.class_package = "Core", .class_name = "Package", .object_name = key});
    m_packages.emplace(key, made);
    return made;
}

}  // namespace quorvel::support

#pragma once

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/map_writer.h"
#include "support/property_writer.h"
#include "support/sample_game/art.h"

namespace quorvel::support {

// A level's map package as it is written: its imports (each package imported
// once), its actors in list order with their LevelInfo reference, the first
// export being the LevelInfo.
class LevelBuilder {
public:
    LevelBuilder();

    // An import of an object of `class_name` (from Engine) at
    // "package.group.name" or "package.name".
    std::int32_t import(std::string_view package, std::string_view group, std::string_view name,
                        std::string_view class_name);
    // The import of one of the sample game's textures, made once.
    std::int32_t texture(const sample_art::TextureName& name);

    // An actor of `package.class_name` at `location`, in the level's actor list,
    // with its Level reference and the properties `more` writes.
    std::int32_t actor(std::string_view class_package, std::string_view class_name,
                       std::string name, glm::vec3 location,
                       const std::function<void(PropertyWriter&)>& more = {});

    MapWriter& map() { return m_map; }
    [[nodiscard]] std::int32_t level_info() const { return m_level_info; }
    std::vector<std::int32_t>& actors() { return m_actors; }

private:
    std::int32_t package_import(std::string_view package);

    MapWriter m_map;
    std::int32_t m_level_info = 0;
    std::vector<std::int32_t> m_actors;
    std::map<std::string, std::int32_t> m_packages;
    std::map<std::string, std::int32_t> m_textures;
};

}  // namespace quorvel::support

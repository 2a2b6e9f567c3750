#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

std::optional<std::string> LoadedScene::config_value(std::string_view section,
                                                     std::string_view key) const {
    return render_context.store.config_value(section, key);
}

std::optional<std::string> LoadedScene::config_value_in(std::string_view file,
                                                        std::string_view section,
                                                        std::string_view key) const {
    auto values = render_context.store.config_values(file, section, key);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
}

}  // namespace quorvel::scene

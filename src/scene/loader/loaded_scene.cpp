/*
 * Adds LoadedScene's after-load helpers: folding package uses reported after loading into the
 * missing-package list, and reading config values through the scene's package store.
 */
#include "scene/loader/loaded_scene.h"

#include <algorithm>
#include <iterator>

#include "base/ascii.h"

namespace quorvel::scene {

// Drops uses of packages already listed (case-insensitive name match), looks up the rest, then
// logs and appends only found packages named by a remaining use; the use list ends empty on every
// path.
void LoadedScene::count_missing_package_uses() {
    auto& uses = render_context.missing_package_uses;
    const auto known = [this](const MissingPackageUse& use) {
        return std::any_of(missing_packages.begin(), missing_packages.end(),
                           [&](const MissingPackage& package) {
                               return base::ascii_iequals(package.name, use.missing.name);
                           });
    };
    std::erase_if(uses, known);
    // Without a map package there is nothing to search against, so the pending uses are discarded.
    if (uses.empty() || !render_context.package) {
        uses.clear();
        return;
    }
    // Only the uses count: the map's own references were counted when it was loaded.
    auto found = find_missing_packages(render_context.store, *render_context.package, {}, {}, uses);
    std::erase_if(found, [&](const MissingPackage& package) {
        return std::none_of(uses.begin(), uses.end(), [&](const MissingPackageUse& use) {
            return base::ascii_iequals(package.name, use.missing.name);
        });
    });
    uses.clear();
    log_missing_packages(found);
    std::move(found.begin(), found.end(), std::back_inserter(missing_packages));
}

std::optional<std::string> LoadedScene::config_value(std::string_view section,
                                                     std::string_view key) const {
    return render_context.store.config_value(section, key);
}

std::optional<std::string> LoadedScene::config_value_in(std::string_view file,
                                                        std::string_view section,
                                                        std::string_view key) const {
    // When several values come back, the first one the store returns wins.
    auto values = render_context.store.config_values(file, section, key);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
}

}  // namespace quorvel::scene

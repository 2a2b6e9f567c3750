#pragma once

// A game folder for scene texture tests: texture packages written with TextureWriter into its
// System folder, scanned into a package store, each opened as a shared package.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/resolver.h"
#include "scene/object.h"
#include "support/game_folder.h"
#include "support/texture_writer.h"

namespace quorvel::scene::test {

// 256 colours, colour i = (i, 255 - i, i / 2, 255): every index, 0 included, is opaque and
// tells itself apart.
inline std::vector<std::array<std::uint8_t, 4>> ramp_colors() {
    std::vector<std::array<std::uint8_t, 4>> colors;
    for (int i = 0; i < 256; ++i)
        colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i / 2), 255});
    return colors;
}

// A width x height mip whose every texel holds `value`.
inline support::MipSpec flat_mip(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    auto mip = support::mip_of(width, height);
    std::fill(mip.pixels.begin(), mip.pixels.end(), value);
    return mip;
}

class TextureGame {
public:
    TextureGame() {
        m_game.system_file("Default.ini", support::GameFolder::default_ini("", {"*.utx"}));
    }

    [[nodiscard]] support::GameFolder& folder() { return m_game; }

    // Writes System/<name>.utx.
    void write(const std::string& name, const support::TextureWriter& writer) {
        m_game.file("System/" + name + ".utx", writer.bytes());
    }

    // Scans the folder; call after every package is written.
    package::PackageStore& store() {
        if (!m_store) {
            auto scanned = package::PackageStore::scan_game_root_with_language(
                m_game.root(), m_game.settings(), {});
            EXPECT_TRUE(scanned) << scanned.error().message();
            m_store = std::make_unique<package::PackageStore>(std::move(*scanned));
        }
        return *m_store;
    }

    // Export `reference` (as the writer returned it) of package `name`.
    SceneObject object(const std::string& name, std::int32_t reference) {
        auto package = store().load(name);
        EXPECT_TRUE(package) << package.error().message();
        return SceneObject{*package, static_cast<std::size_t>(reference - 1)};
    }

private:
    support::GameFolder m_game;
    std::unique_ptr<package::PackageStore> m_store;
};

}  // namespace quorvel::scene::test

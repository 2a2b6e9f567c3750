// The menus' pictures from the player's folders: the input is read as a save-slot picture
// (an 8-bit BMP of the played game's Save folder) and, written into a game folder as the menu
// package Textures/PMMenu.utx, every texture it holds is loaded, decoded and registered as the
// menus load their pictures, and the options background is assembled from it. A picture that
// reads holds exactly its four bytes a pixel, never more than four times the file, and is
// never larger than the GPU takes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "game/app/ui/images.h"
#include "game/app/ui/options_background.h"
#include "game/app/ui/thumbnails.h"
#include "gui/textures.h"
#include "package/resolver.h"

using namespace quorvel;

namespace {

namespace fs = std::filesystem;

// The largest texture side of the GPU the pictures are made for: small enough that a picture
// past it is cheap to write as an input.
constexpr std::uint32_t gpu_side = 2048;

// The game folder every input is written into: made once, beside nothing of the user's.
struct GameFolder {
    fs::path root;
    fs::path settings;
    fs::path menu_package;

    GameFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-fuzz-menu-XXXXXX").string();
        if (!mkdtemp(pattern.data())) fuzz::fail("cannot make the game folder");
        const fs::path base{pattern};
        root = base / "Game";
        settings = base / "settings";
        fs::create_directories(root / "System");
        fs::create_directories(root / "Textures");
        fs::create_directories(settings);
        std::ofstream{root / "System/Default.ini"}
            << "[Engine.Engine]\nLanguage=int\n\n[Core.System]\nPaths=../Textures/*.utx\n";
        menu_package = root / "Textures/PMMenu.utx";
        // Settings of the user running the fuzzer are never read.
        setenv("QUORVEL_SETTINGS_DIR", settings.c_str(), 1);
    }
};

void check_picture(const gui::RgbaImage& image, std::size_t file_size) {
    if (image.pixels.size() != std::uint64_t{image.width} * image.height * 4)
        fuzz::fail("a picture's pixels do not match its size");
    if (image.width > gpu_side || image.height > gpu_side)
        fuzz::fail("a picture is larger than the GPU takes");
    if (image.pixels.size() > std::uint64_t{file_size} * 4)
        fuzz::fail("a save-slot picture holds more than four bytes a byte of its file");
}

// The object path of every texture export (at most fuzz::max_exports), as the menus name them:
// the package, the export's outer object when it has one, and its name.
std::vector<std::string> texture_paths(std::span<const std::uint8_t> input) {
    std::vector<std::string> paths;
    const auto package = fuzz::open_package(input.data(), input.size());
    if (!package) return paths;
    const package::PackageSummary& summary = package->summary;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const package::Export& entry = summary.exports[i];
        const auto class_name = summary.class_name(entry);
        if (!class_name || *class_name != "Texture") continue;
        std::string path = "PMMenu.";
        if (const auto outer = summary.object_name(entry.package)) path += std::string{*outer} + ".";
        paths.push_back(path + std::string{summary.export_name(entry)});
    }
    return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    static const GameFolder game;
    const std::span<const std::uint8_t> input{data, size};

    const auto thumbnail =
        game::decode_thumbnail_bmp(std::as_bytes(input), gpu_side);
    if (fuzz::settle(thumbnail)) check_picture(*thumbnail, size);

    const auto paths = texture_paths(input);
    if (paths.empty()) return 0;
    {
        std::ofstream out{game.menu_package, std::ios::binary | std::ios::trunc};
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto store = package::PackageStore::scan_game_root_with_settings_dir(game.root, game.settings);
    if (!fuzz::settle(store)) return 0;
    gui::TextureRegistry registry;
    registry.set_max_texture_size(gpu_side);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The parchment tiles are loaded (and uploaded) by the options background below.
        if (paths[i].starts_with("PMMenu.Icons.FEOptionsBackTexture") ||
            paths[i].starts_with("PMMenu.Icons.PMLevelInfoBackground"))
            continue;
        const bool masked = i % 2 == 1;
        auto picture = game::load_color_image(*store, paths[i], masked);
        if (!fuzz::settle(picture)) continue;
        if (picture->image.pixels.size() !=
            std::uint64_t{picture->image.width} * picture->image.height * 4)
            fuzz::fail("a menu picture's pixels do not match its size");
        fuzz::settle(game::upload_picture(registry, paths[i], std::move(*picture)));
    }
    fuzz::settle(game::load_options_background(registry, *store));
    // The registry holds what waits for the painter; nothing outlives the input.
    (void)registry.take_uploads();
    (void)registry.take_releases();
    return 0;
}

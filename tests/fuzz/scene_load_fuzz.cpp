// Loads a map package through the whole scene load driver, from a game folder on disk.
//
// Input: a little-endian u32 length n, then n bytes of the map package, then the bytes of
// System/Engine.u (the class package the map's actors import from; empty for none). An input
// whose length does not fit is all map package, without Engine.u.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "scene/loader/loaded_scene.h"

using namespace quorvel;

namespace {

namespace fs = std::filesystem;

// The game folder every input is written into: made once, beside nothing of the user's.
struct GameFolder {
    fs::path root;
    fs::path map;
    fs::path engine;

    GameFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-fuzz-scene-XXXXXX").string();
        if (!mkdtemp(pattern.data())) fuzz::fail("cannot make the game folder");
        const fs::path base{pattern};
        root = base / "Game";
        fs::create_directories(root / "System");
        fs::create_directories(root / "Maps");
        std::ofstream{root / "System/Default.ini"}
            << "[Core.System]\nPaths=../System/*.u\nPaths=../Maps/*.unr\n";
        map = root / "Maps/Fuzz.unr";
        engine = root / "System/Engine.u";
        // Settings of the user running the fuzzer are never read.
        setenv("QUORVEL_SETTINGS_DIR", (base / "settings").c_str(), 1);
    }
};

void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A level legitimately grows into geometry, lightmaps and texture images.
    const fuzz::MemoryBound bound{size, 256, std::size_t{192} << 20};
    static const GameFolder game;
    std::span<const std::uint8_t> input{data, size};
    std::span<const std::uint8_t> map = input;
    std::span<const std::uint8_t> engine;
    if (size >= 4) {
        const std::size_t length = std::size_t{data[0]} | std::size_t{data[1]} << 8 |
                                   std::size_t{data[2]} << 16 | std::size_t{data[3]} << 24;
        if (length <= size - 4) {
            map = input.subspan(4, length);
            engine = input.subspan(4 + length);
        }
    }
    write(game.map, map);
    std::error_code ignored;
    if (engine.empty())
        fs::remove(game.engine, ignored);
    else
        write(game.engine, engine);

    const auto scene = scene::LoadedScene::load(game.map);
    if (fuzz::settle(scene)) {
        if (scene->actors.size() != scene->actor_render_states.size())
            fuzz::fail("actor lists of different lengths");
        if (scene->render_scene.mesh.pan_speeds.size() !=
            scene->render_scene.mesh.positions.size())
            fuzz::fail("pan speeds do not match the vertices");
    }
    return 0;
}

/*
 * Checks that the generated sample game folder is usable and stable. It must validate as an
 * installation naming its start map, every import across its packages must resolve, a fresh write
 * must match the shared copy byte for byte, the whole folder must stay under 10 MB, and its hall
 * map must load without warnings. The shared folder comes from SampleFolder::get() and is only
 * read here; the determinism test writes its own second copy into a temporary directory.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../scene/log_capture.h"
#include "package/installation.h"
#include "package/resolver.h"
#include "sample_folder.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::sample_game {
namespace {

using testing::SampleFolder;
using testing::SampleSettings;

// Reads the whole file as raw bytes. Binary mode keeps line endings as they are, so two files
// compare byte for byte. An unopenable file yields an empty vector.
std::vector<char> contents(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// An installation starts on its front-end map.
TEST(SampleGameFolder, ValidatesAsAnInstallationAndNamesItsStartMap) {
    const SampleFolder& folder = SampleFolder::get();
    const auto installation =
        package::validate_game_root(folder.root(), folder.settings(), std::nullopt);
    // ASSERT stops the test on failure, so the dereferences below only run on a valid
    // installation.
    ASSERT_TRUE(installation) << installation.error().message();
    EXPECT_EQ(installation->startup_map, folder.root() / "Maps" / "Startup.unr");
    EXPECT_EQ(installation->language, "int");
    EXPECT_EQ(installation->languages, std::vector<std::string>{"int"});
}

// Every reference between the packages lands on an export of the class it names: class trees,
// textures, palettes, sounds, music, the mesh and the map's actors.
TEST(SampleGameFolder, EveryImportOfEveryPackageResolves) {
    SampleSettings settings;
    const SampleFolder& folder = SampleFolder::get();
    auto store = package::PackageStore::scan_game_root(folder.root());
    ASSERT_TRUE(store) << store.error().message();
    std::vector<std::string> names;
    for (const auto& [name, path] : store->packages()) names.push_back(name);
    // Sorting makes the comparison independent of the order the store lists its packages in.
    std::sort(names.begin(), names.end());
    // The game's own packages and the menu catalogue's.
    EXPECT_EQ(names, (std::vector<std::string>{"alldialog", "core", "engine", "gatehouse",
                                               "lev_tut1", "menuart", "pmbase", "pmmenu",
                                               "samplegame", "samplemodels", "samplemusic",
                                               "samplesounds", "sampletextures", "startup",
                                               "storybooktest"}));
    // Classes the engine provides itself. An import of class Class naming one of these has no
    // export in any package, so it is skipped below.
    const std::set<std::string> intrinsic{
        "Class",         "Struct",         "State",         "Function",
        "Enum",          "ByteProperty",   "IntProperty",   "BoolProperty",
        "FloatProperty", "NameProperty",   "StrProperty",   "ObjectProperty",
        "ClassProperty", "StructProperty", "ArrayProperty", "Package"};
    std::size_t resolved = 0;
    for (const std::string& name : names) {
        auto package = store->load(name);
        ASSERT_TRUE(package) << package.error().message();
        const auto& summary = (*package)->summary;
        for (std::size_t i = 0; i < summary.imports.size(); ++i) {
            const auto& import = summary.imports[i];
            // Packages themselves are no objects to resolve, and the classes of script
            // exports (Class, Function, IntProperty, ...) are the engine's own.
            if (summary.name(import.class_name) == "Package" && import.package.is_none()) continue;
            // value_or("") turns an unreadable object name into one that is not intrinsic, so such
            // an import is still resolved and checked.
            if (summary.name(import.class_name) == "Class" &&
                intrinsic.contains(std::string{summary.name(import.object_name).value_or("")}))
                continue;
            // The result is checked twice: the outer expected fails on a resolver error, and the
            // inner optional is empty when the reference lands on nothing.
            const auto found = store->resolve(*package, package::ObjectReference::import_at(i));
            ASSERT_TRUE(found) << name << " import " << i << ": " << found.error().message();
            EXPECT_TRUE(found->has_value()) << name << " import " << i << " resolves to nothing";
            ++resolved;
        }
    }
    // Guards against the skips above letting the test pass with almost nothing resolved.
    EXPECT_GT(resolved, 50u);
}

TEST(SampleGameFolder, IsWrittenTheSameOnEveryRun) {
    // A second copy, written now. Comparing it with the shared folder shows that the writer's
    // output does not vary between runs.
    support::TempDir again;
    support::write_sample_game(again.path());
    // Paths are kept relative to each root, so the two trees compare by layout and not by
    // location.
    std::set<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator{SampleFolder::get().root()})
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), SampleFolder::get().root()));
    std::set<std::filesystem::path> files_again;
    for (const auto& entry : std::filesystem::recursive_directory_iterator{again.path()})
        if (entry.is_regular_file())
            files_again.insert(std::filesystem::relative(entry.path(), again.path()));
    // The file lists must match first, so an extra or missing file is reported here rather than as
    // a content mismatch.
    EXPECT_EQ(files, files_again);
    for (const auto& file : files)
        EXPECT_TRUE(contents(SampleFolder::get().root() / file) == contents(again.path() / file))
            << file;
}

// Every build tree writes the sample game, so it must stay small: under 10 MB in all.
TEST(SampleGameFolder, StaysUnderTenMegabytes) {
    constexpr std::uintmax_t limit = 10'000'000;
    std::uintmax_t total = 0;
    std::vector<std::pair<std::uintmax_t, std::string>> files;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator{SampleFolder::get().root()})
        if (entry.is_regular_file()) {
            // Only regular files count; directories add nothing to the total.
            total += entry.file_size();
            files.emplace_back(entry.file_size(),
                               std::filesystem::relative(entry.path(), SampleFolder::get().root()));
        }
    // Sorting through reverse iterators orders by size descending, with ties broken by name
    // descending, so the first entries are the largest.
    std::sort(files.rbegin(), files.rend());
    std::string largest;
    // Caps the report at five files, or fewer if the folder holds fewer.
    for (std::size_t i = 0; i < std::min<std::size_t>(files.size(), 5); ++i)
        largest += "\n  " + files[i].second + ": " + std::to_string(files[i].first);
    EXPECT_LT(total, limit) << "the sample game takes " << total << " bytes; the largest files:"
                            << largest;
}

TEST(SampleGameScene, LoadsWithEveryTextureMeshAndBrushResolved) {
    SampleSettings settings;
    scene::LogCapture log;
    auto loaded = scene::LoadedScene::load(SampleFolder::get().hall_map());
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Any captured log line beginning with "warn" fails the test, so the hall must load with no
    // warnings at all.
    for (const auto& line : log.lines()) EXPECT_FALSE(line.starts_with("warn")) << line;
    for (const auto& actor : loaded->actors)
        EXPECT_TRUE(actor.diagnostics.empty())
            << actor.name << ": " << ::testing::PrintToString(actor.diagnostics);
    EXPECT_TRUE(loaded->has_sky_zone);
    EXPECT_GT(loaded->fake_backdrop_surface_count, 0u);
    // The door is drawn from its brush, the gem as a sprite, the lantern from its mesh.
    for (const char* name : {"Door", "Gem0", "Lantern0"}) {
        const auto actor = std::find_if(loaded->actors.begin(), loaded->actors.end(),
                                        [&](const auto& a) { return a.name == name; });
        ASSERT_NE(actor, loaded->actors.end()) << name;
        // A set render range means the actor contributes something drawable: the door's brush, the
        // gem's sprite or the lantern's mesh.
        EXPECT_TRUE(actor->render_range) << name;
    }
    // These counts are fixed by the sample hall: three coronas, one water animation and one fire
    // animation.
    EXPECT_EQ(loaded->render_scene.coronas.size(), 3u);
    EXPECT_EQ(loaded->texture_animations.water.size(), 1u);
    EXPECT_EQ(loaded->texture_animations.fire.size(), 1u);
    for (std::size_t i = 0; i < loaded->render_scene.materials.size(); ++i) {
        const auto& material = loaded->render_scene.materials[i];
        // Fake backdrop materials are exempt from the texture check; every other material must
        // carry a texture.
        if (material.blend == scene::BlendKind::FakeBackdrop) continue;
        EXPECT_TRUE(material.texture.has_value()) << "material " << i;
    }
}

}  // namespace
}  // namespace quorvel::sample_game

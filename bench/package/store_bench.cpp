/*
 * Times two steps over a synthetic game folder: scanning it into a PackageStore, and resolving a
 * map's cross-package imports through that store. Both folders get a Default.ini listing *.u
 * before timing. The second also gets 50 library packages and one map whose imports name textures
 * in them. Each of its iterations scans the folder, loads Map and resolves every import.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "package/resolver.h"
#include "support/game_folder.h"
#include "support/package_writer.h"

namespace quorvel {
namespace {

using support::GameFolder;

// 2,000 package files in System; every scan lists them and reads four bytes of each.
void BM_ScanGameFolder(benchmark::State& state) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}));
    // The bytes of one empty package are reused for all 2,000 files.
    const auto bytes = support::PackageWriter{69}.bytes();
    // Every file ends in .u, the pattern handed to default_ini, so the scan lists all of them.
    for (int i = 0; i < 2'000; ++i) game.file("System/Pkg" + std::to_string(i) + ".u", bytes);
    for (auto _ : state) {
        auto store = package::PackageStore::scan_game_root_with_language(game.root(),
                                                                         game.settings(), {});
        benchmark::DoNotOptimize(store);
    }
}
BENCHMARK(BM_ScanGameFolder)->Unit(benchmark::kMillisecond);

// 50 packages of 200 textures each, and a map with 10,000 imports spread over them.
void BM_ResolveCrossPackageImports(benchmark::State& state) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}));
    for (int p = 0; p < 50; ++p) {
        support::PackageWriter w{69};
        const auto texture = w.import_class("Texture");
        for (int t = 0; t < 200; ++t)
            w.export_object({.name = "Tex" + std::to_string(t), .class_ref = texture});
        game.package("System/Lib" + std::to_string(p) + ".u", w);
    }
    support::PackageWriter map{69};
    std::vector<std::int32_t> imports;
    for (int p = 0; p < 50; ++p) {
        // The package import comes first so that each texture import can name it as its outer.
        const auto outer = map.import_object(
            {.class_name = "Package", .object_name = "Lib" + std::to_string(p)});
        for (int t = 0; t < 200; ++t)
            imports.push_back(map.import_object({.class_package = "Engine",
                                                 .class_name = "Texture",
                                                 .package = outer,
                                                 .object_name = "Tex" + std::to_string(t)}));
    }
    game.package("System/Map.u", map);
    for (auto _ : state) {
        // The scan and the load sit inside the timed loop, so they count toward each resolve pass.
        auto store = package::PackageStore::scan_game_root_with_language(game.root(),
                                                                         game.settings(), {})
                         .value();
        const auto level = store.load("Map").value();
        std::size_t found = 0;
        // value() takes every resolve for granted as error-free, and found counts those that
        // produced an object.
        for (const auto stored : imports)
            found += store.resolve(level, *package::ObjectReference::from_stored(stored))
                         .value()
                         .has_value();
        benchmark::DoNotOptimize(found);
    }
    // Items are the imports resolved per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(imports.size()));
}
BENCHMARK(BM_ResolveCrossPackageImports)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

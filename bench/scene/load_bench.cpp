/*
 * Generates a large level through the scene fixture and writes it to disk. It then times loading
 * that file into a LoadedScene, with a summing pass over the same bytes in memory as the baseline.
 * A flag adds textures and meshes shared by many surfaces and actors. The counters report how many
 * classes, textures and meshes the loader decoded, so reuse can be checked. All building happens
 * in the LargeLevel constructor before any timed load.
 */
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "scene/loader/loaded_scene.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel {
namespace {

constexpr int class_count = 50;
constexpr int actor_count = 1'000;
constexpr int texture_count = 300;
constexpr int mesh_count = 20;

// The scene fixture's game grown to `surfaces` BSP quads in a balanced tree, with 1,000
// actors spread over 50 classes below Decoration. With assets, the surfaces take turns over
// 300 textures of 256 x 256 with 9 mips, and the actors over 20 meshes of 64 triangles.
struct LargeLevel {
    support::SceneFixture fixture;
    std::filesystem::path map_path;
    std::vector<std::byte> map_bytes;
    // Filled only when assets are added; surfaces take turns over these imports.
    std::vector<std::int32_t> textures;  // map imports
    // Filled only when assets are added; actors take turns over these imports.
    std::vector<std::int32_t> meshes;    // map imports

    // Assets are added first because the actor and surface loops below read meshes and textures.
    // Without assets both stay empty: surfaces get texture 0 and actors get no Mesh property.
    explicit LargeLevel(int surfaces, bool assets = false) {
        if (assets) add_assets();
        std::vector<std::int32_t> classes;
        // Each class c gets DrawScale 1 + c. Actor a uses Prop(a % 50), so each of the 50 classes
        // has 20 of the 1,000 actors.
        for (int c = 0; c < class_count; ++c)
            classes.push_back(fixture.engine_class(
                "Prop" + std::to_string(c), fixture.decoration, [c](support::PropertyWriter& p) {
                    p.float_value("DrawScale", 1.0f + static_cast<float>(c));
                }));
        for (int a = 0; a < actor_count; ++a) {
            const std::string class_name = "Prop" + std::to_string(a % class_count);
            fixture.level.actors.push_back(
                fixture.actor(class_name, "Prop" + std::to_string(a), [&](support::PropertyWriter& p) {
                    p.vector_value("Location", static_cast<float>(a), 0, 0);
                    if (!meshes.empty())
                        p.object_value("Mesh", meshes[static_cast<std::size_t>(a) % meshes.size()]);
                }));
        }
        // The fixture's own model is emptied and rebuilt from scratch, keeping a single entry in
        // lights.
        auto& model = fixture.model;
        model.nodes.clear();
        model.surfaces.clear();
        model.points.clear();
        model.vertex_pool.clear();
        model.leaves.clear();
        model.lights = {0};
        model.lightmaps.clear();
        model.light_bits.clear();
        for (int i = 0; i < surfaces; ++i) {
            // Quads are laid 256 to a row, 64 units apart. For example, i = 300 sits at x = 44 *
            // 64 = 2816 and y = 64.
            const float x = static_cast<float>(i % 256) * 64.0f;
            const float y = static_cast<float>(i / 256) * 64.0f;
            const std::int32_t p = static_cast<std::int32_t>(model.points.size());
            model.points.insert(model.points.end(),
                                {{x, y, 0}, {x + 64, y, 0}, {x + 64, y + 64, 0}, {x, y + 64, 0}});
            // Each quad's pool entries point at its own four points. vertex_pool_start = p below
            // works only because points and vertex_pool both grow by four per surface, so their
            // indexes stay equal.
            for (std::int32_t k = 0; k < 4; ++k) model.vertex_pool.push_back({p + k, 0});
            const std::int32_t texture =
                textures.empty() ? 0 : textures[static_cast<std::size_t>(i) % textures.size()];
            model.surfaces.push_back({.texture = texture, .poly_flags = 0x200, .base_point = p,
                                      .normal = 0, .texture_u = 1, .texture_v = 2});
            // The nodes form a binary tree in heap order: node i has children 2i + 1 and 2i + 2,
            // and -1 where that index is past the last surface. With 10 surfaces, node 4 has back
            // child 9 and front child -1.
            const std::int32_t back = 2 * i + 1 < surfaces ? 2 * i + 1 : -1;
            const std::int32_t front = 2 * i + 2 < surfaces ? 2 * i + 2 : -1;
            model.nodes.push_back({.plane = {0, 0, 1, 0}, .vertex_pool_start = p, .surface = i,
                                   .back = back, .front = front, .zones = {0, 1},
                                   .vertex_count = 4});
        }
        // Settings are set before the map is written, and map_path is what every timed load opens.
        setenv("QUORVEL_SETTINGS_DIR", fixture.game.settings().c_str(), 1);
        map_path = fixture.write();
        std::ifstream in{map_path, std::ios::binary};
        // The written file is read back into memory so that the floor can pass over exactly the
        // bytes a load reads.
        const std::vector<char> chars{std::istreambuf_iterator<char>{in}, {}};
        for (char c : chars) map_bytes.push_back(static_cast<std::byte>(c));
    }

private:
    void add_assets() {
        for (int t = 0; t < texture_count; ++t)
            textures.push_back(fixture.texture("Wall" + std::to_string(t), 256, 256, {}, 9));
        support::MeshPackageWriter writer;
        const auto tex = writer.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Tex"});
        const auto skin = writer.package().import_object({.class_package = "Engine",
                                                          .class_name = "Texture",
                                                          .package = tex,
                                                          .object_name = "Wall0"});
        for (int m = 0; m < mesh_count; ++m) {
            support::MeshRecord record;
            // 66 vertices fill a grid 11 wide and 6 deep. Triangle t uses v, v + 1 and v + 11 with
            // v = t % 50, so the highest index is 49 + 11 = 60, inside the 66 vertices. The third
            // coordinate m makes each mesh's vertices differ.
            for (int v = 0; v < 66; ++v)
                record.vertices.push_back(support::pack_vertex(v % 11 * 8, v / 11 * 8, m));
            for (std::uint16_t t = 0; t < 64; ++t) {
                const auto v = static_cast<std::uint16_t>(t % 50);
                record.triangles.push_back(
                    {.vertices = {v, static_cast<std::uint16_t>(v + 1),
                                  static_cast<std::uint16_t>(v + 11)},
                     .uv = {0, 0, 255, 0, 0, 255}});
            }
            record.textures = {skin};
            writer.mesh(std::move(record));
        }
        fixture.game.file("System/Meshes.u", writer.bytes());
        const auto package = fixture.map.package().import_object({.class_package = "Core",
                                                                  .class_name = "Package",
                                                                  .package = 0,
                                                                  .object_name = "Meshes"});
        // The map imports each mesh by name from the Meshes package, which must match the names
        // written into System/Meshes.u above, in the same order.
        for (int m = 0; m < mesh_count; ++m)
            meshes.push_back(fixture.map.package().import_object(
                {.class_package = "Engine", .class_name = "Mesh", .package = package,
                 .object_name = "Mesh" + std::to_string(m)}));
    }
};

void BM_LoadScene(benchmark::State& state) {
    const LargeLevel level{static_cast<int>(state.range(0))};
    std::size_t decodes = 0, classes = 0;
    // Each load overwrites decodes and classes, so the reported counters come from the last load
    // that ran. A failed load returns early and skips its scene.
    const auto load = [&] {
        auto scene = scene::LoadedScene::load(level.map_path);
        if (!scene) {
            state.SkipWithError(scene.error().message().c_str());
            return;
        }
        decodes = scene->render_context.class_states.decodes;
        classes = scene->render_context.class_states.states.size();
        benchmark::DoNotOptimize(scene->actors.data());
    };
    // Floor: one pass over the map file's bytes already in memory.
    const auto floor = [&] { benchmark::DoNotOptimize(bench::sum(level.map_bytes)); };
    for (auto _ : state) load();
    // For example, a median load of 300 ms against a median sum of 3 ms gives 100.
    state.counters["x_floor"] = bench::median_ns(load, 3) / bench::median_ns(floor);
    state.counters["class_decodes"] = static_cast<double>(decodes);
    state.counters["classes"] = static_cast<double>(classes);
}
// Exactly three timed iterations run for each of 10,000 and 50,000 surfaces.
BENCHMARK(BM_LoadScene)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The full load of a textured and furnished level: each texture, mesh and class is decoded once,
// however many surfaces and actors share it; the counters show it. The meshes' skin is a
// surface texture too, and actors keep images of their own, so it counts once more in images.
void BM_LoadSceneWithAssets(benchmark::State& state) {
    // The level is fixed at 10,000 surfaces, with all 300 textures and 20 meshes.
    const LargeLevel level{10'000, true};
    std::size_t images = 0, actor_textures = 0, meshes = 0, class_decodes = 0;
    for (auto _ : state) {
        auto scene = scene::LoadedScene::load(level.map_path);
        if (!scene) {
            state.SkipWithError(scene.error().message().c_str());
            // A failed load ends the run; the counters then keep the values of the last load that
            // succeeded, or zero if none did.
            return;
        }
        // Images counts the scene's textures, and actor_textures counts the textures the render
        // context decoded for actors; both come from the last load only.
        images = scene->render_scene.textures.size();
        actor_textures = scene->render_context.decoded_textures.size();
        meshes = scene->render_context.meshes.size();
        class_decodes = scene->render_context.class_states.decodes;
        benchmark::DoNotOptimize(scene->render_scene.mesh.positions.data());
    }
    state.counters["images"] = static_cast<double>(images);
    state.counters["actor_texture_decodes"] = static_cast<double>(actor_textures);
    state.counters["mesh_decodes"] = static_cast<double>(meshes);
    state.counters["class_decodes"] = static_cast<double>(class_decodes);
}
BENCHMARK(BM_LoadSceneWithAssets)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorvel

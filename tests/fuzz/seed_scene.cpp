// Seeds of the scene load driver: the scene fixture's map with its class package, and a few
// variants that reach the sky zone, hidden LevelInfo and warp zone paths.

#include "fuzz/seed_corpus.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/scene_fixture.h"

namespace quorvel::fuzz {
namespace {

Bytes read(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    const std::vector<char> chars{std::istreambuf_iterator<char>{in}, {}};
    Bytes out(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) out[i] = static_cast<std::byte>(chars[i]);
    return out;
}

// The program's input: the map's length, the map, then Engine.u.
Bytes seed_of(const std::function<void(support::SceneFixture&)>& change) {
    support::SceneFixture fixture;
    if (change) change(fixture);
    const auto map = read(fixture.write());
    const auto engine = read(fixture.game.root() / "System/Engine.u");
    Bytes out;
    const auto length = static_cast<std::uint32_t>(map.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>((length >> shift) & 0xff));
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), engine.begin(), engine.end());
    return out;
}

}  // namespace

void add_scene_seeds(Corpus& corpus) {
    corpus.add("scene_load", "room", seed_of({}));
    corpus.add("scene_load", "sky", seed_of([](support::SceneFixture& f) {
        f.model.zones[0].actor = f.actor("SkyZoneInfo", "Sky");
        f.model.surfaces[0].poly_flags |= 0x80;
    }));
    corpus.add("scene_load", "bare_warp_zone", seed_of([](support::SceneFixture& f) {
        f.warp_b = f.actor("WarpZoneInfo", "Bare");
        f.model.zones[3].actor = f.warp_b;
        f.level.actors.push_back(f.warp_b);
    }));
    corpus.add("scene_load", "odd_actor_list", seed_of([](support::SceneFixture& f) {
        f.level.actors = {f.vase1, 9999, f.vase1, -1, 0, f.levelinfo, f.light1};
    }));
}

}  // namespace quorvel::fuzz

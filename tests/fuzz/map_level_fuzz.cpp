// Decodes every export of a map package as each of the map records read by name rather than
// by class: the level, actor property blocks, brush polygons, sky zone, light and zone actors.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "map/actor.h"
#include "map/level.h"
#include "map/lighting.h"
#include "map/polys.h"
#include "map/sky.h"
#include "package/package.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    fuzz::keep(map::find_level_export(package->summary));
    fuzz::settle(map::decode_level_ambient(*package));
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        if (const auto level = map::Level::decode(*package, i); fuzz::settle(level)) {
            fuzz::keep(package->summary.object_name(level->model));
            for (const auto& actor : level->actors)
                fuzz::keep(package->summary.object_name(actor));
        }
        if (const auto actor = map::Actor::decode(*package, i); fuzz::settle(actor)) {
            if (actor->properties.multi_skins.size() > map::max_multi_skins)
                fuzz::fail("an actor kept more skin slots than the limit");
        }
        fuzz::settle(map::BrushPolys::decode(*package, i));
        fuzz::settle(map::decode_sky_zone(*package, i));
        fuzz::settle(map::decode_light(*package, i));
        fuzz::settle(map::decode_ambient(*package, i));
    }
    return 0;
}

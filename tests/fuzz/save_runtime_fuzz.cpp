// Decodes any bytes as a save game. A snapshot that decodes must write and read back equal
// (every file the reader accepts can be saved again), and stripping its spawned actors and
// asking for its map must not fail in ways the decoder did not.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/save/transient.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const std::span bytes{reinterpret_cast<const std::byte*>(data), size};
    auto snapshot = world::read_runtime(bytes);
    if (!fuzz::settle(snapshot)) return 0;
    world::SaveWriter out;
    if (!world::write_runtime(out, *snapshot)) fuzz::fail("a decoded snapshot does not write");
    const auto again = world::read_runtime(out.bytes());
    if (!again || !(*again == *snapshot)) fuzz::fail("a decoded snapshot does not read back equal");
    fuzz::settle(world::saved_game_map(bytes));
    world::discard_transient_actors(*snapshot);
    fuzz::keep(*snapshot);
    return 0;
}

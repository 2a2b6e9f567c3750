// Decodes every export as a vertex-animated, level-of-detail or skeletal mesh, then samples
// each of its first sequences at a few phases as the renderer would.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "mesh/types.h"
#include "package/package.h"

using namespace quorvel;

namespace {

constexpr float phases[] = {0.0f, 0.37f, 0.999f};

void exercise(const mesh::Mesh& mesh) {
    if (mesh.triangles.size() != mesh.triangle_vertices.size())
        fuzz::fail("a mesh's triangle lists disagree");
    fuzz::keep(mesh.bone_names());
    for (std::size_t s = 0; s < std::min<std::size_t>(mesh.sequences.size(), 4); ++s)
        for (const float phase : phases)
            fuzz::settle(mesh.sample_sequence(mesh.sequences[s], phase));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto mesh = mesh::Mesh::decode(*package, i);
        if (fuzz::settle(mesh)) exercise(*mesh);
    }
    return 0;
}

// Decodes every export as a skeletal animation and as a mesh, then poses each skeletal mesh
// of the package with each animation's first sequences: skinning, bone positions, the weapon
// bone and the attachment triangle.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "mesh/types.h"
#include "package/package.h"

using namespace quorvel;

namespace {

constexpr float phases[] = {0.0f, 0.5f, 0.999f};
constexpr std::size_t max_pairs = 4;  // meshes and animations posed against each other

void pose(const mesh::Mesh& mesh, const mesh::SkeletalAnimation& animation) {
    for (std::size_t s = 0; s < std::min<std::size_t>(animation.sequences.size(), 4); ++s) {
        for (const float phase : phases) {
            fuzz::settle(animation.sample_pose(*mesh.skeletal, s, true, phase));
            fuzz::settle(mesh.sample_skeletal_sequence(animation, s, phase));
            fuzz::settle(mesh.sample_skeletal_bone_positions(animation, s, false, phase));
            fuzz::settle(mesh.sample_skeletal_weapon_transform(animation, s, true, phase));
            fuzz::settle(mesh.sample_skeletal_attachment(animation, s, phase));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    std::vector<mesh::Mesh> meshes;
    std::vector<mesh::SkeletalAnimation> animations;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        if (auto animation = mesh::SkeletalAnimation::decode(*package, i);
            fuzz::settle(animation) && animations.size() < max_pairs)
            animations.push_back(std::move(*animation));
        if (auto mesh = mesh::Mesh::decode(*package, i);
            fuzz::settle(mesh) && mesh->skeletal && meshes.size() < max_pairs)
            meshes.push_back(std::move(*mesh));
    }
    for (const auto& mesh : meshes)
        for (const auto& animation : animations) pose(mesh, animation);
    return 0;
}

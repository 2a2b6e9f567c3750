#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "scene/loader/loaded_scene.h"
#include "scene/loader/texture_animations.h"
#include "scene/render.h"
#include "scene/texture_error.h"

namespace quorvel::scene {

// What one texture step changed. `changed` lists the scene textures whose contents were
// replaced, in order, once per replacement (a texture may appear twice). `rebuild` says that a
// material's macro or detail texture changed, which an upload of textures cannot carry.
struct TextureStep {
    std::vector<std::size_t> changed;
    bool rebuild = false;
};

// A step that stopped at a failing entry: what it had already replaced is still listed, so
// the caller can upload those textures and never keeps showing their old pictures.
struct TextureStepFailure {
    TextureError error;
    std::vector<std::size_t> changed;
};

// Advances every texture animation by `delta_seconds`, in this order: water, fire, frame
// chains (only for a finite, non-zero time), ice (which reads the bytes the earlier steps
// stored) and the per-frame material attachments. Rewrites the changed entries of `textures`
// and `materials` in place. On failure the entries stepped before the failing one keep their
// new state and later ones are not stepped. Errors: Decoder (a palette index out of range, ice
// inputs of the wrong size), BadTexture (IceSourcePixelsMissing, IceGlassPixelsMissing).
[[nodiscard]] std::expected<TextureStep, TextureStepFailure> tick_textures(
    TextureAnimations& animations, std::vector<TextureImage>& textures,
    std::vector<SurfaceMaterial>& materials, float delta_seconds);

// The same over a loaded scene's animations, textures and materials: the shell calls it once
// per simulation step with the step's elapsed time.
[[nodiscard]] std::expected<TextureStep, TextureStepFailure> tick_textures(LoadedScene& scene,
                                                                           float delta_seconds);

}  // namespace quorvel::scene

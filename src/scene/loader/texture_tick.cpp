/*
 * Advances a scene's texture animations by one time step. tick_textures runs a Stepper in a fixed
 * order: water, fire, frame chains, then ice, so ice reads the runtime_pixels its inputs wrote
 * earlier in the same step. Water, fire and ice tick their own animation and, when it reports a
 * change, store palette-index bytes in runtime_pixels and new RGBA in the scene texture. Chains
 * move current_frame and copy a prepared image. Every texture index written is collected and
 * returned, on success or together with the error on failure, because writes made before a failure
 * stay. Finally, surface attachments copy each chain's current frame into its material.
 */
#include "scene/loader/texture_tick.h"

#include <cassert>
#include <cmath>
#include <optional>
#include <span>

namespace quorvel::scene {

namespace {

using texture_failure::TextureFault;

// Frame rates outside [0.1, 100] (a NaN included) would stall a chain or ask for more frames
// than steps.
float clamp_rate(float rate) {
    // A NaN fails the comparison and so becomes 0.1. For example, 0 gives 0.1, 250 gives 100 and
    // 24 stays 24.
    if (!(rate >= 0.1f)) return 0.1f;
    return rate >= 100.0f ? 100.0f : rate;
}

// A frame past the end of next_frames, or one with an absent successor, goes back to frame 0.
std::size_t next_frame(const AnimatedGenericTexture& chain, std::size_t frame) {
    if (frame < chain.next_frames.size() && chain.next_frames[frame])
        return *chain.next_frames[frame];
    return 0;
}

bool differs(std::optional<std::size_t> a, std::optional<std::size_t> b) { return a != b; }
bool differs(float a, float b) { return !(a == b); }  // a NaN on either side differs

// Always writes the value and reports whether it differed. A NaN scale therefore counts as a
// change on every step.
template <typename T>
bool assign(T& field, const T& value) {
    const bool changed = differs(field, value);
    field = value;
    return changed;
}

class Stepper {
public:
    Stepper(TextureAnimations& animations, std::vector<TextureImage>& textures)
        : m_animations{animations}, m_textures{textures} {}

    std::expected<void, TextureError> water(float delta) {
        for (auto& water : m_animations.water) {
            // A tick that reports no change leaves both the bytes and the image untouched.
            if (!water.animation.tick(delta)) continue;
            keep_pixels(water.object, water.animation.pixels());
            // Water that only feeds ice has no scene texture to write.
            if (!water.texture_index) continue;
            auto rgba = water.animation.rgba(water.palette, water.masked);
            if (!rgba) return std::unexpected(texture_error(std::move(rgba.error())));
            replace_pixels(*water.texture_index, std::move(*rgba));
        }
        return {};
    }

    std::expected<void, TextureError> fire(float delta) {
        for (auto& fire : m_animations.fire) {
            if (!fire.animation.tick(delta)) continue;
            // One simulation per fire. Its heat bytes are kept once, then converted for each
            // subscriber with that subscriber's masked flag.
            keep_pixels(fire.object, fire.animation.heat());
            for (const auto& subscriber : fire.subscribers) {
                auto rgba = fire.animation.rgba(fire.palette, subscriber.masked);
                if (!rgba) return std::unexpected(texture_error(std::move(rgba.error())));
                replace_pixels(subscriber.texture_index, std::move(*rgba));
            }
        }
        return {};
    }

    void chains(float delta) {
        // A zero or non-finite delta leaves every chain, its priming included, untouched.
        if (!std::isfinite(delta) || delta == 0.0f) return;
        for (auto& chain : m_animations.generic) {
            const std::size_t start = chain.current_frame;
            std::size_t frame = start;
            // Priming happens once, in the first step that moves chains at all.
            for (; chain.primed < chain.prime_count; ++chain.primed)
                frame = next_frame(chain, frame);
            // A max rate of exactly 0 advances one frame per step, whatever the delta.
            if (chain.max_frame_rate == 0.0f) {
                frame = next_frame(chain, frame);
            } else {
                const float fast = clamp_rate(chain.max_frame_rate);
                const float slow = clamp_rate(chain.min_frame_rate);
                chain.accumulator += delta;
                // With max 10 and min 2, the periods are 0.1 and 0.5. Steps of 0.05 and 0.07 reach
                // 0.12 and advance, and since 0.12 < 0.5 the store resets to 0. One step of 1.3
                // advances, leaves 0.8 and is capped at 0.5, so the next positive step advances at
                // once.
                if (chain.accumulator >= 1.0f / fast) {
                    frame = next_frame(chain, frame);
                    // At most one frame per step; the time left over is kept, up to one
                    // period of the slow rate, so a long step advances the next one at once.
                    const float period = 1.0f / slow;
                    if (chain.accumulator < period) {
                        chain.accumulator = 0.0f;
                    } else {
                        chain.accumulator -= period;
                        if (chain.accumulator > period) chain.accumulator = period;
                    }
                }
            }
            chain.current_frame = frame;
            // Ending on the starting frame, for example in a one-frame loop, copies nothing.
            if (frame == start) continue;
            // Updated even for chains without a texture index, since ice may read them.
            m_animations.runtime_pixels[chain.object] = chain.frame_pixels[frame];
            if (!chain.texture_index) continue;
            assert(*chain.texture_index < m_textures.size());
            // The whole prepared image is copied, mips included, unlike replace_pixels.
            m_textures[*chain.texture_index] = chain.images[frame];
            m_changed.push_back(*chain.texture_index);
        }
    }

    std::expected<void, TextureError> ice(float delta) {
        auto& pixels = m_animations.runtime_pixels;
        for (auto& ice : m_animations.ice) {
            // A missing input ends the step with an error; ice entries later in the list are not
            // stepped.
            const auto source = pixels.find(ice.source);
            if (source == pixels.end())
                return std::unexpected(texture_fault(TextureFault::IceSourcePixelsMissing));
            const auto glass = pixels.find(ice.glass);
            if (glass == pixels.end())
                return std::unexpected(texture_fault(TextureFault::IceGlassPixelsMissing));
            // Inputs are handed over every step: a chain or water under the ice may have moved.
            const auto updated = ice.animation.update_dependencies(
                ice.source_size.first, ice.source_size.second, source->second, ice.glass_size.first,
                ice.glass_size.second, glass->second);
            if (!updated) return std::unexpected(texture_error(std::move(updated.error())));
            if (!ice.animation.tick(delta)) continue;
            keep_pixels(ice.object, ice.animation.pixels());
            auto rgba = ice.animation.rgba(ice.palette, ice.masked);
            if (!rgba) return std::unexpected(texture_error(std::move(rgba.error())));
            replace_pixels(ice.texture_index, std::move(*rgba));
        }
        return {};
    }

    // Hands the list over. An index appears once per write, so it may repeat.
    [[nodiscard]] std::vector<std::size_t> take_changed() { return std::move(m_changed); }

private:
    void keep_pixels(const SceneObjectId& object, std::span<const std::uint8_t> bytes) {
        // operator[] creates the entry on first use.
        m_animations.runtime_pixels[object].assign(bytes.begin(), bytes.end());
    }

    // New pixels of the same size; the image's mips and sizes stay.
    void replace_pixels(std::size_t index, std::vector<std::uint8_t> rgba) {
        assert(index < m_textures.size());
        m_textures[index].rgba = std::move(rgba);
        m_changed.push_back(index);
    }

    TextureAnimations& m_animations;
    std::vector<TextureImage>& m_textures;
    std::vector<std::size_t> m_changed;
};

// Writes each attachment entry's current frame into its material; true when any changed.
bool attachments(const TextureAnimations& animations, std::vector<SurfaceMaterial>& materials) {
    bool changed = false;
    for (const auto& entry : animations.surface_attachments) {
        // Entries whose chain, frame or material is out of range are skipped, not reported.
        if (entry.generic_index >= animations.generic.size()) continue;
        const std::size_t frame = animations.generic[entry.generic_index].current_frame;
        if (frame >= entry.frames.size() || entry.material_index >= materials.size()) continue;
        const auto& attached = entry.frames[frame];
        auto& material = materials[entry.material_index];
        // Each assign is called before the ||, so every field is written even after an earlier one
        // changed.
        bool entry_changed = assign(material.macro_texture, attached.macro_texture);
        entry_changed = assign(material.detail_texture, attached.detail_texture) || entry_changed;
        entry_changed = assign(material.macro_scale, attached.macro_scale) || entry_changed;
        entry_changed = assign(material.detail_scale, attached.detail_scale) || entry_changed;
        changed = changed || entry_changed;
    }
    return changed;
}

}  // namespace

std::expected<TextureStep, TextureStepFailure> tick_textures(
    TextureAnimations& animations, std::vector<TextureImage>& textures,
    std::vector<SurfaceMaterial>& materials, float delta_seconds) {
    Stepper stepper{animations, textures};
    // A failure still returns the indices written before it, so the caller can upload them.
    const auto failed = [&](TextureError error) {
        return std::unexpected(TextureStepFailure{std::move(error), stepper.take_changed()});
    };
    if (auto done = stepper.water(delta_seconds); !done) return failed(std::move(done.error()));
    if (auto done = stepper.fire(delta_seconds); !done) return failed(std::move(done.error()));
    // Chains cannot fail, so there is no error to pass on.
    stepper.chains(delta_seconds);
    if (auto done = stepper.ice(delta_seconds); !done) return failed(std::move(done.error()));
    // Runs after chains, so materials follow the frame chosen in this same step.
    const bool rebuild = attachments(animations, materials);
    return TextureStep{stepper.take_changed(), rebuild};
}

std::expected<TextureStep, TextureStepFailure> tick_textures(LoadedScene& scene,
                                                             float delta_seconds) {
    // Steps the loaded scene's own animations, textures and materials.
    return tick_textures(scene.texture_animations, scene.render_scene.textures,
                         scene.render_scene.materials, delta_seconds);
}

}  // namespace quorvel::scene

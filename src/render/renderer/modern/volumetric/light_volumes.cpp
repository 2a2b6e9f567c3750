/*
 * Builds one light volume per owner actor from a scene's lights. light_volumes walks the lights in
 * scene order, keeps those that qualify_for_volume accepts, takes only the first light of each
 * owner key, and turns it into either an authored sphere or a soft core. The soft core is tinted
 * by a textured corona or by a cached source-texture colour, and scaled by the owner's share from
 * energy_scales. The TextureColors cache is kept by refresh_source_texture_colors; light_volumes
 * only reads it, and a texture missing from it falls back to the light's own source colour.
 */
#include "render/renderer/modern/volumetric/light_volumes.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "render/renderer/modern/volumetric/point_shadow.h"

namespace quorvel::render {

namespace {

// Per owner, the share of light each volume gives: large merged groups split their energy
// between their members, and groups of texture-tinted lights alone are dimmed to a third.
std::map<std::uint64_t, float> energy_scales(const std::vector<PointFixture>& fixtures) {
    std::map<std::uint64_t, float> out;
    // An owner in several fixtures keeps the scale of the last one. For example, five owners give
    // 0.2 each; three owners that are all texture-tinted give 1/3; and three owners with any
    // untinted source give 1.
    for (const auto& f : fixtures) {
        const std::size_t n = f.owners.size();
        // A fixture with no owners is skipped, which also keeps 1/n from dividing by zero.
        if (n == 0) continue;
        float scale = 1.0f / static_cast<float>(n);
        if (n <= 3) {
            const bool any_untinted = std::ranges::any_of(
                f.sources, [](const PointSource& s) { return !s.texture_tinted; });
            scale = any_untinted ? 1.0f : 1.0f / 3.0f;
        }
        for (const auto owner : f.owners) out[owner] = scale;
    }
    return out;
}

// Averages the colour with its own grey. For pure red (1,0,0), luminance is 0.2126, so the result
// is (0.6063, 0.1063, 0.1063).
glm::vec3 half_desaturated(const glm::vec3& c) { return (c + glm::vec3{luminance(c)}) * 0.5f; }

}  // namespace

float luminance(const glm::vec3& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

std::uint64_t owner_key(const scene::RenderLight& light) {
    return light.owner ? static_cast<std::uint64_t>(*light.owner) : no_owner;
}

std::map<std::size_t, const scene::Corona*> textured_coronas(const scene::RenderScene& scene) {
    std::map<std::size_t, const scene::Corona*> out;
    for (const auto& corona : scene.coronas)
        if (corona.texture) out[corona.actor] = &corona;
    return out;
}

bool qualifies_for_volume(const scene::RenderLight& light,
                          const std::map<std::size_t, const scene::Corona*>& coronas) {
    if (!light.owner || light.effect == 4) return false;
    return light.sprite_texture.has_value() || coronas.contains(*light.owner) ||
           (light.volume_radius != 0 && light.volume_brightness != 0);
}

bool light_on(const scene::RenderLight& light) { return light.brightness != 0; }

VolumetricInstance volume_instance(const scene::RenderLight& light, const scene::Corona* corona,
                                   std::optional<glm::vec3> texture_color, float energy_scale) {
    VolumetricInstance out;
    if (!light_on(light)) {
        // A sphere of radius 0 covers no pixel, and no light or fog goes with it.
        out.position_radius = glm::vec4{light.position, 0.0f};
        return out;
    }
    if (light.volume_brightness != 0 && light.volume_radius != 0) {
        // The +1 keeps an authored radius above 0. For example, radius byte 3 gives (3+1)*25 =
        // 100, and volume brightness 64 at brightness 255 gives 64*1/64*5 = 5.
        const float radius = (static_cast<float>(light.volume_radius) + 1.0f) * 25.0f;
        const float intensity = static_cast<float>(light.volume_brightness) *
                                (static_cast<float>(light.brightness) / 255.0f) / 64.0f * 5.0f;
        out.position_radius = glm::vec4{light.position, radius};
        out.color_fog = glm::vec4{light.color() * intensity * energy_scale,
                                  static_cast<float>(light.volume_fog) / 255.0f};
        return out;
    }
    // These are the soft-core defaults when there is no corona. With a corona, draw_scale 1 gives
    // radius 75, draw_scale 4 is clamped to 150, and the energy factor is ten times larger.
    float radius = 50.0f;
    glm::vec3 base{0.0f};
    float k = 0.002f;
    if (corona) {
        radius = std::clamp(std::abs(corona->draw_scale) * 75.0f, 50.0f, 150.0f);
        base = corona->color;
        k = 0.02f;
    } else {
        base = texture_color ? *texture_color : light.source_color();
    }
    out.position_radius = glm::vec4{light.position, radius};
    out.color_fog = glm::vec4{k * half_desaturated(base) * energy_scale, 0.0f};
    // x = 1 marks the soft core. y and z stay 0, so the core is unshadowed; authored spheres
    // return with a zero profile.
    out.profile = glm::vec4{1.0f, 0.0f, 0.0f, 0.0f};
    return out;
}

LightVolumeList light_volumes(const scene::RenderScene& scene, const TextureColors& colors,
                              const std::vector<PointFixture>& fixtures) {
    const auto scales = energy_scales(fixtures);
    const auto coronas = textured_coronas(scene);
    LightVolumeList out;
    std::unordered_set<std::uint64_t> seen;
    for_each_volumetric_light(scene, [&](const scene::RenderLight& light) {
        if (!qualifies_for_volume(light, coronas)) return;
        const auto owner = owner_key(light);
        // Only the first qualifying light of an owner produces a volume; later lights of that
        // owner are dropped.
        if (!seen.insert(owner).second) return;
        // Dereferencing the owner is valid here because qualifies_for_volume already rejected
        // lights without one.
        const auto corona = coronas.find(*light.owner);
        std::optional<glm::vec3> tint;
        if (light.sprite_texture)
            if (const auto c = colors.find(*light.sprite_texture); c != colors.end())
                tint = c->second;
        const auto scale = scales.find(owner);
        // Owners and instances are appended together, so index k of each list describes the same
        // volume.
        out.owners.push_back(owner);
        out.instances.push_back(volume_instance(light,
                                                corona != coronas.end() ? corona->second : nullptr,
                                                tint, scale != scales.end() ? scale->second : 1.0f));
    });
    return out;
}

glm::vec3 texture_color(const scene::TextureImage& image) {
    glm::vec3 sum{0.0f};
    // Trailing bytes that do not make a whole pixel are ignored.
    for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4) {
        const glm::vec3 c{image.rgba[i] / 255.0f, image.rgba[i + 1] / 255.0f,
                          image.rgba[i + 2] / 255.0f};
        const float a = image.rgba[i + 3] / 255.0f;
        const float lo = std::min({c.r, c.g, c.b});
        const float hi = std::max({c.r, c.g, c.b});
        // Grey pixels add nothing, since c − lo is 0 for them. A fully opaque pixel (1, 0.5, 0)
        // has lo 0 and hi 1, so it adds (1, 0.5, 0).
        sum += a * hi * (c - glm::vec3{lo});
    }
    const float m = std::max({sum.r, sum.g, sum.b});
    // An empty, grey or fully transparent image leaves the sum near 0 and yields white.
    return m > 0.001f ? sum / m : glm::vec3{1.0f};
}

void refresh_source_texture_colors(TextureColors& colors, const scene::RenderScene& scene) {
    std::set<std::size_t> named;
    for_each_volumetric_light(scene, [&](const scene::RenderLight& light) {
        if (light.sprite_texture) named.insert(*light.sprite_texture);
    });
    // Stale entries are erased first. An index that is already cached is kept as is and not
    // recomputed.
    std::erase_if(colors, [&](const auto& entry) { return !named.contains(entry.first); });
    for (const auto index : named)
        if (index < scene.textures.size() && !colors.contains(index))
            colors.emplace(index, texture_color(scene.textures[index]));
}

}  // namespace quorvel::render

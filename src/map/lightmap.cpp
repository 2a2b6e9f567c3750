/*
 * Rebuilds a model's lightmaps from its surfaces, light lists and one-bit shadow masks, and also
 * exports the same lights unshaded for a renderer. A context pass maps each lightmap to a surface
 * and a zone through the BSP nodes. Each chosen lightmap then starts as a grid of ambient colour,
 * and each texel centre is placed on the surface. Every light that reaches the lightmap is added,
 * weighted by its blurred mask, before the grid becomes bytes. Light and ambient actors are
 * decoded once per call through a cache, and one texel budget per call is charged before each
 * image's or mask's memory is allocated.
 */
#include "map/lightmap.h"

#include "base/checked.h"
#include "base/try.h"
#include "map/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quorvel::map {

namespace {

// 2 pi / 65536: one unit of a stored angle in radians.
constexpr float angle_unit = 9.58738019e-05f;

// Effect values that pick a shading rule in add_light; any other value, except
// light_effect_cylinder, is shaded by the point-light rule.
constexpr std::uint8_t effect_unlit = 4;
constexpr std::uint8_t effect_spot = 8;
constexpr std::uint8_t effect_static_spot = 12;
constexpr std::uint8_t effect_non_incidence = 13;
constexpr std::uint8_t effect_shell = 14;

float dot(const glm::vec3& a, const glm::vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Rejects NaN, infinities, zero and negatives; lightmap scales pass through this because they are
// later used as divisors.
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Turns a stored signed index into a size_t only when it lies in [0, length); with length 5, both
// -1 and 5 fail and report the field, value and length.
std::expected<std::size_t, Error> index_in(std::int32_t value, std::size_t length,
                                           std::string_view field) {
    if (value < 0 || static_cast<std::size_t>(value) >= length)
        return std::unexpected(Error{InvalidIndex{field, value, length}});
    return static_cast<std::size_t>(value);
}

// Per lightmap: the surface that gives it its geometry and the zone whose ambient it takes.
struct LightmapContext {
    // Indexed by lightmap and empty when no node's surface uses it; such a lightmap gets plain
    // ambient and no lights.
    std::vector<std::optional<std::size_t>> surfaces;
    // Empty when no node that reaches the lightmap names an in-range zone; the level ambient is
    // used then.
    std::vector<std::optional<std::size_t>> zones;
    // Fallback ambient for lightmaps with no zone, or whose zone actor is not an export.
    AmbientLight level_ambient;
};

// One call's view of the package: each light and zone actor decoded once.
class Lights {
public:
    // Keeps a pointer to the package, so the package must outlive the cache.
    explicit Lights(const package::Package& package) : m_package{&package} {}

    // Returns the stored copy after the first decode. A failed decode returns before the emplace,
    // so it is not stored and a later call decodes again.
    std::expected<LightActor, Error> light(std::size_t export_index) {
        if (const auto found = m_lights.find(export_index); found != m_lights.end())
            return found->second;
        const LightActor light = QUORVEL_TRY(decode_light(*m_package, export_index));
        m_lights.emplace(export_index, light);
        return light;
    }

    std::expected<AmbientLight, Error> ambient(std::size_t export_index) {
        if (const auto found = m_ambients.find(export_index); found != m_ambients.end())
            return found->second;
        const AmbientLight ambient = QUORVEL_TRY(decode_ambient(*m_package, export_index));
        m_ambients.emplace(export_index, ambient);
        return ambient;
    }

private:
    const package::Package* m_package;
    std::unordered_map<std::size_t, LightActor> m_lights;
    std::unordered_map<std::size_t, AmbientLight> m_ambients;
};

// Counts the texels a call builds (images and shadow masks), so damaged sizes and light lists
// cannot make it build without end. Sides are checked first, so one layer cannot overflow.
class TexelBudget {
public:
    // Charges width * height * layers texels. Callers check each side against max_lightmap_side
    // first, so the side product fits in 64 bits, and only the multiply by layers needs checking;
    // 256 x 256 with 3 layers charges 196608. On failure nothing is charged, and the reported
    // total saturates at UINT64_MAX.
    std::expected<void, Error> take(std::int32_t width, std::int32_t height,
                                    std::uint64_t layers = 1) {
        const std::uint64_t layer =
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        const auto texels = base::checked_mul(layer, layers);
        // Comparing against the room left, rather than adding to m_used, cannot overflow, because
        // m_used never exceeds the maximum.
        if (!texels || *texels > max_lightmap_texels - m_used)
            return std::unexpected(Error{OutputTooLarge{
                "lightmap texels", base::checked_add(m_used, texels.value_or(UINT64_MAX))
                                       .value_or(UINT64_MAX),
                max_lightmap_texels}});
        m_used += *texels;
        return {};
    }

private:
    // Running total for the call; stays at or below max_lightmap_texels.
    std::uint64_t m_used = 0;
};

// Each side must be 1 to max_lightmap_side, so zero and negative sizes fail before they are cast
// to unsigned for allocation.
std::expected<void, Error> check_dimensions(std::size_t index, const LightMap& lightmap) {
    const auto fits = [](std::int32_t side) { return side > 0 && side <= max_lightmap_side; };
    if (!fits(lightmap.width) || !fits(lightmap.height))
        return std::unexpected(
            Error{InvalidLightmapDimensions{index, lightmap.width, lightmap.height}});
    return {};
}

// Walks the nodes in order, and the first node that reaches a lightmap fixes its surface. A node
// with an out-of-range surface fails the whole call, even if that surface has no lightmap.
std::expected<LightmapContext, Error> lightmap_context(const Model& model,
                                                       const package::Package& package) {
    LightmapContext context;
    context.surfaces.resize(model.lightmaps.size());
    context.zones.resize(model.lightmaps.size());
    for (const BspNode& node : model.nodes) {
        const std::size_t surface =
            QUORVEL_TRY(index_in(node.surface, model.surfaces.size(), "node surface"));
        const std::int32_t lightmap = model.surfaces[surface].lightmap;
        // Any negative lightmap on a surface means the surface has none, so it is skipped rather
        // than checked.
        if (lightmap < 0) continue;
        const std::size_t index =
            QUORVEL_TRY(index_in(lightmap, model.lightmaps.size(), "surface lightmap"));
        if (!context.surfaces[index]) context.surfaces[index] = surface;
        // Only zones[1] is consulted. A negative or out-of-range zone is skipped and leaves the
        // slot open, so a later node can supply the zone.
        const std::int32_t zone = node.zones[1];
        if (!context.zones[index] && zone >= 0 && static_cast<std::size_t>(zone) < model.zones.size())
            context.zones[index] = static_cast<std::size_t>(zone);
    }
    // Decoded even when every lightmap has a zone, so a level-ambient decode error fails the call
    // regardless.
    context.level_ambient = QUORVEL_TRY(decode_level_ambient(package));
    return context;
}

// Zone actor ambient when the lightmap has a zone whose actor is an export, else the level
// ambient; zone ambients are decoded once through the cache.
std::expected<AmbientLight, Error> lightmap_ambient(const Model& model,
                                                    const LightmapContext& context,
                                                    std::size_t index, Lights& cache) {
    const auto zone = context.zones[index];
    if (!zone) return context.level_ambient;
    const auto& actor = model.zones[*zone].actor;
    if (!actor.is_export()) return context.level_ambient;
    return cache.ambient(actor.index);
}

// One light kept for a lightmap; mask holds width * height blurred values from 0 to 2.
struct KeptLight {
    std::size_t export_index;
    LightActor light;
    std::vector<float> mask;
};

// Where the lightmap's light run starts in the model's light list, or nothing for -1.
std::expected<std::optional<std::size_t>, Error> light_run(const Model& model,
                                                           std::size_t index) {
    // Only -1 means an empty list; any other negative, or an offset at or past the end of the
    // light list, is an error.
    const std::int32_t offset = model.lightmaps[index].light_list_offset;
    if (offset == -1) return std::nullopt;
    if (offset < 0 || static_cast<std::size_t>(offset) >= model.lights.size())
        return std::unexpected(Error{InvalidLightList{index, offset, model.lights.size()}});
    return static_cast<std::size_t>(offset);
}

// The lights of lightmap `index` that reach it, each with its blurred shadow mask. The list
// is walked and every mask range checked before any mask is built, and the masks' texels are
// taken from `budget` then, so a long light list is refused before its memory is spent.
std::expected<std::vector<KeptLight>, Error> lightmap_lights(
    const Model& model, std::size_t index, std::int32_t width, std::int32_t height,
    const BrightnessOverrides& overrides, Lights& cache, bool keep_dark, TexelBudget& budget) {
    std::vector<KeptLight> kept;
    const auto start = QUORVEL_TRY(light_run(model, index));
    if (!start) return kept;
    const LightMap& lightmap = model.lightmaps[index];
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Each light's mask uses ceil(width / 8) bytes per row; width 10 and height 4 give 2 * 4 = 8
    // bytes.
    const std::size_t mask_size = (w + 7) / 8 * h;
    const std::size_t bits = model.light_bits.size();

    // Parallel to kept: the byte offset in light_bits of each kept light's mask.
    std::vector<std::size_t> mask_starts;  // one per kept light
    // The run ends at its first None entry; reaching the end of the light list without one is an
    // error.
    for (std::size_t i = 0;; ++i) {
        if (*start + i >= model.lights.size())
            return std::unexpected(Error{InvalidLightList{
                index, lightmap.light_list_offset, model.lights.size()}});
        const package::ObjectReference entry = model.lights[*start + i];
        if (entry.is_none()) break;
        // Skipped entries still advance i, and masks sit at i * mask_size, so every list entry
        // owns a mask slot whether kept or not.
        if (!entry.is_export()) continue;
        LightActor light = QUORVEL_TRY(cache.light(entry.index));
        if (const auto found = overrides.find(entry.index); found != overrides.end())
            light.light_brightness = found->second;
        // The override is applied first, so an override of 0 drops a light. keep_dark keeps
        // zero-brightness lights for the authored export; type 0 is always dropped.
        if (light.light_type == 0 || (light.light_brightness == 0 && !keep_dark)) continue;

        // Checked only once a light is kept, so a lightmap whose list keeps nothing never reads
        // shadow_offset.
        if (lightmap.shadow_offset < 0)
            return std::unexpected(Error{InvalidLightBits{index, 0, mask_size, bits}});
        constexpr std::size_t overflow = std::numeric_limits<std::size_t>::max();
        // Mask start is shadow_offset + i * mask_size; with offset 100, mask_size 8 and i = 2 it
        // spans bytes 116 to 124. Any overflow becomes the size_t maximum in the error.
        const auto skip = base::checked_mul(i, mask_size);
        const auto first =
            skip ? base::checked_add(static_cast<std::size_t>(lightmap.shadow_offset), *skip)
                 : std::nullopt;
        const auto last = first ? base::checked_add(*first, mask_size) : std::nullopt;
        if (!last || *last > bits)
            return std::unexpected(Error{
                InvalidLightBits{index, first.value_or(overflow), last.value_or(overflow), bits}});
        kept.push_back({entry.index, light, {}});
        mask_starts.push_back(*first);
    }
    // One charge covers all kept masks, taken after the whole list is validated and before any
    // blur allocates.
    QUORVEL_TRY(budget.take(width, height, kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k)
        kept[k].mask =
            blur_shadow_bits(std::span{model.light_bits}.subspan(mask_starts[k], mask_size),
                             static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    return kept;
}

// Whether lightmap `index`'s light list names the light (before its ending None entry).
std::expected<bool, Error> names_light(const Model& model, std::size_t index,
                                       std::size_t light_export_index) {
    const auto start = QUORVEL_TRY(light_run(model, index));
    if (!start) return false;
    for (std::size_t i = *start; i < model.lights.size(); ++i) {
        const auto& entry = model.lights[i];
        if (entry.is_none()) return false;
        if (entry.is_export() && entry.index == light_export_index) return true;
    }
    return std::unexpected(Error{InvalidLightList{index, model.lightmaps[index].light_list_offset,
                                                  model.lights.size()}});
}

glm::vec3 ambient_color(const AmbientLight& ambient) {
    return light_color(ambient.brightness, ambient.hue, ambient.saturation);
}

// relit_light, when set, limits the build to lightmaps whose list names that light. Results pair
// each image with its lightmap index, in ascending index order.
std::expected<std::vector<std::pair<std::size_t, LightmapImage>>, Error> build_lightmap_images(
    const Model& model, const package::Package& package, const BrightnessOverrides& overrides,
    std::optional<std::size_t> relit_light) {
    const LightmapContext context = QUORVEL_TRY(lightmap_context(model, package));
    Lights cache{package};

    // Every light list is scanned before any image is built, so a bad list anywhere aborts the
    // call early.
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < model.lightmaps.size(); ++i)
        if (!relit_light || QUORVEL_TRY(names_light(model, i, *relit_light))) chosen.push_back(i);

    TexelBudget budget;
    std::vector<std::pair<std::size_t, LightmapImage>> images;
    for (const std::size_t index : chosen) {
        const LightMap& lightmap = model.lightmaps[index];
        const glm::vec3 ambient =
            ambient_color(QUORVEL_TRY(lightmap_ambient(model, context, index, cache)));
        QUORVEL_TRY(check_dimensions(index, lightmap));
        // The scales are divisors in lightmap_locations, so zero, negative and non-finite values
        // fail here.
        if (!positive_finite(lightmap.u_scale) || !positive_finite(lightmap.v_scale))
            return std::unexpected(
                Error{InvalidLightmapScale{index, lightmap.u_scale, lightmap.v_scale}});
        // The image's texels are charged before its colour buffer is allocated.
        QUORVEL_TRY(budget.take(lightmap.width, lightmap.height));
        const auto width = static_cast<std::uint32_t>(lightmap.width);
        const auto height = static_cast<std::uint32_t>(lightmap.height);
        // Every texel starts at the ambient colour, and lights then add to it or subtract from it.
        std::vector<glm::vec3> colors(std::size_t{width} * height, ambient);

        if (const auto surface_index = context.surfaces[index]) {
            const BspSurface& surface = model.surfaces[*surface_index];
            const glm::vec3 base = model.points[QUORVEL_TRY(
                index_in(surface.base_point, model.points.size(), "surface base point"))];
            const glm::vec3 u_axis = model.vectors[QUORVEL_TRY(
                index_in(surface.texture_u, model.vectors.size(), "surface texture U"))];
            const glm::vec3 v_axis = model.vectors[QUORVEL_TRY(
                index_in(surface.texture_v, model.vectors.size(), "surface texture V"))];
            const glm::vec3 n = model.vectors[QUORVEL_TRY(
                index_in(surface.normal, model.vectors.size(), "surface normal"))];
            // A zero-length normal makes r infinite and gives a zero normal. Incidence is then 0,
            // so point and spot lights add nothing, while the non-incidence, shell and cylinder
            // effects still do.
            const float r = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            const glm::vec3 normal = r > 0.0f && std::isfinite(r) ? n * r : glm::vec3{0.0f};
            const auto positions = QUORVEL_TRY(
                lightmap_locations(index, lightmap, base, u_axis, v_axis, width, height));
            // keep_dark is false, so zero-brightness lights, which would add nothing, are not
            // blurred or charged.
            const auto lights = QUORVEL_TRY(lightmap_lights(
                model, index, lightmap.width, lightmap.height, overrides, cache, false, budget));
            for (const KeptLight& kept : lights)
                add_light(colors, positions, normal, kept.mask, kept.light);
        }
        images.emplace_back(index, lightmap_image(width, height, colors));
    }
    return images;
}

}  // namespace

LightmapImage lightmap_image(std::uint32_t width, std::uint32_t height,
                             std::span<const glm::vec3> colors) {
    LightmapImage image{.rgba = {}, .width = width, .height = height};
    image.rgba.reserve(colors.size() * 4);
    const auto to_byte = [](float channel) {
        // NaN counts as dark.
        const float clamped = channel >= 0.0f ? std::min(channel, 1.0f) : 0.0f;
        return static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
    };
    for (const glm::vec3& c : colors) {
        image.rgba.push_back(to_byte(c.x));
        image.rgba.push_back(to_byte(c.y));
        image.rgba.push_back(to_byte(c.z));
        image.rgba.push_back(255);
    }
    return image;
}

// Returns before touching the mask when width or height is zero.
std::vector<float> blur_shadow_bits(std::span<const std::uint8_t> mask, std::uint32_t width,
                                    std::uint32_t height) {
    std::vector<float> out(std::size_t{width} * height);
    if (out.empty()) return out;
    const std::size_t stride = (std::size_t{width} + 7) / 8;
    // The bits unpacked into a grid with a one-texel border that repeats the nearest row or
    // column, so the 3 x 3 sum needs no clamping.
    const std::size_t padded_width = std::size_t{width} + 2;
    std::vector<std::uint8_t> grid(padded_width * (std::size_t{height} + 2));
    for (std::size_t r = 0; r < height; ++r) {
        std::uint8_t* row = &grid[(r + 1) * padded_width];
        for (std::size_t c = 0; c < width; ++c)
            row[c + 1] = (mask[r * stride + c / 8] >> (c % 8)) & 1u;
        row[0] = row[1];
        row[width + 1] = row[width];
    }
    // The top padding row copies the first real row and the bottom copies the last; the corners
    // follow because those rows already carry their side borders.
    std::copy_n(&grid[padded_width], padded_width, &grid[0]);
    std::copy_n(&grid[height * padded_width], padded_width, &grid[(height + 1) * padded_width]);

    // Weights in eighths: corners 1, edges 2, centre 4. Every sum is a small multiple of
    // 0.125, so it is exact whatever the order.
    for (std::size_t r = 0; r < height; ++r) {
        const std::uint8_t* above = &grid[r * padded_width];
        const std::uint8_t* here = above + padded_width;
        const std::uint8_t* below = here + padded_width;
        float* dst = &out[r * width];
        for (std::size_t c = 0; c < width; ++c) {
            // A fully lit neighbourhood gives 4 + 2 * 4 + 4 = 16 eighths, or 2.0; a lone lit texel
            // in a dark area gives 4 / 8 = 0.5 at its centre.
            const int corners = above[c] + above[c + 2] + below[c] + below[c + 2];
            const int edges = above[c + 1] + below[c + 1] + here[c] + here[c + 2];
            dst[c] = static_cast<float>(corners + 2 * edges + 4 * here[c + 1]) * 0.125f;
        }
    }
    return out;
}

// u_of and v_of map a world point to texel coordinates. The texel coordinates of base, base +
// u_axis and base + v_axis are then used to invert that map: each row centre is found on two
// lines, from base along v_axis and from base + u_axis along v_axis - u_axis, and each texel is
// interpolated between those two points by its U coordinate.
std::expected<std::vector<glm::vec3>, Error> lightmap_locations(
    std::size_t index, const LightMap& lightmap, const glm::vec3& base, const glm::vec3& u_axis,
    const glm::vec3& v_axis, std::uint32_t width, std::uint32_t height) {
    const float su = lightmap.u_scale;
    const float sv = lightmap.v_scale;
    const float u_origin = lightmap.pan.x + dot(u_axis, base) - su / 2.0f;
    const float v_origin = lightmap.pan.y + dot(v_axis, base) - sv / 2.0f;
    const auto u_of = [&](const glm::vec3& p) { return (dot(u_axis, p) - u_origin) / su; };
    const auto v_of = [&](const glm::vec3& p) { return (dot(v_axis, p) - v_origin) / sv; };
    const glm::vec3 k0 = base;
    const glm::vec3 k1 = base + u_axis;
    const glm::vec3 k2 = base + v_axis;
    const float u0 = u_of(k0), u1 = u_of(k1), u2 = u_of(k2);
    const float v0 = v_of(k0), v1 = v_of(k1), v2 = v_of(k2);
    const glm::vec3 v_minus_u = v_axis - u_axis;

    std::vector<glm::vec3> positions;
    positions.reserve(std::size_t{width} * height);
    for (std::uint32_t r = 0; r < height; ++r) {
        // Row r is sampled at its centre, V = r + 0.5.
        const float y = static_cast<float>(r) + 0.5f;
        const float s = (y - v0) / (v2 - v0);
        const glm::vec3 wa = base + s * v_axis;
        const float xa = u0 + s * (u2 - u0) + 0.5f;
        const float s2 = (y - v1) / (v2 - v1);
        const glm::vec3 wb = k1 + s2 * v_minus_u;
        const float xb = u1 + s2 * (u2 - u1) + 0.5f;
        for (std::uint32_t c = 0; c < width; ++c) {
            const float x = static_cast<float>(c) + 0.5f;
            glm::vec3 p;
            // t is measured from whichever endpoint has the smaller U value, so both branches
            // interpolate the same line.
            if (xa > xb) {
                const float t = (x - xb) / (xa - xb);
                p = (1.0f - t) * wb + t * wa;
            } else {
                const float t = (x - xa) / (xb - xa);
                p = (1.0f - t) * wa + t * wb;
            }
            // A position that is not finite, for example from a zero divisor, fails the call
            // before the lighting uses it.
            if (!finite(p))
                return std::unexpected(Error{InvalidLightmapScale{index, su, sv}});
            positions.push_back(p);
        }
    }
    return positions;
}

void add_light(std::span<glm::vec3> colors, std::span<const glm::vec3> positions,
               const glm::vec3& normal, std::span<const float> mask, const LightActor& light) {
    const glm::vec3 color =
        light_color(light.light_brightness, light.light_hue, light.light_saturation);
    // A radius byte of 0 gives 25 world units and 9 gives 250; distances are compared squared
    // against it.
    const float radius = (static_cast<float>(light.light_radius) + 1.0f) * 25.0f;
    const float radius2 = radius * radius;
    const float pitch = static_cast<float>(light.rotation.pitch) * angle_unit;
    const float yaw = static_cast<float>(light.rotation.yaw) * angle_unit;
    // Angles are in stored units of 2 pi / 65536, so pitch 0 and yaw 0 point along (-1, 0, 0).
    const glm::vec3 spot{-std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                         std::sin(pitch)};
    // A cone byte of 255 gives 1.0, the widest cone the spot rule below allows.
    const float cone = static_cast<float>(light.light_cone) / 255.0f;
    // Walks only the texels present in all three spans.
    const std::size_t count = std::min({colors.size(), positions.size(), mask.size()});

    const bool spot_effect =
        light.light_effect == effect_spot || light.light_effect == effect_static_spot;
    const bool point_effect = !spot_effect && light.light_effect != effect_unlit &&
                              light.light_effect != effect_non_incidence &&
                              light.light_effect != effect_shell &&
                              light.light_effect != light_effect_cylinder;

    for (std::size_t k = 0; k < count; ++k) {
        // Every intensity is a multiple of the mask value, so shadowed texels and those out of
        // a light's reach get a zero contribution: only a dark light's clamp applies.
        const auto unreached = [&] {
            if (light.dark_light)
                for (int c = 0; c < 3; ++c) colors[k][c] = std::max(colors[k][c], 0.0f);
        };
        const float m = mask[k];
        if (m == 0.0f) {
            unreached();
            continue;
        }
        const glm::vec3 delta = light.location - positions[k];
        const float d2 = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
        // The negated comparison also rejects a NaN distance for point effects; spot lights use
        // the ratio test their own case repeats.
        if ((point_effect && !(d2 < radius2)) || (spot_effect && d2 / radius2 >= 1.0f)) {
            unreached();
            continue;
        }
        const float d = std::sqrt(d2);
        const glm::vec3 unit = delta / d;
        const float incidence = std::fabs(dot(unit, normal));
        // The 0.0001 keeps q at 0.01 or more, so the division stays finite at zero distance. At q
        // = 0.5 the curve gives 1.0, and at q = 0.8 it gives 0.104 / 0.8 = 0.13.
        const float q = std::sqrt(d2 / radius2 + 0.0001f);
        const float falloff = std::min((2.0f * q * q * q - 3.0f * q * q + 1.0f) / q, 1.0f);

        float intensity = 0.0f;
        switch (light.light_effect) {
            case effect_unlit:
                break;
            case effect_spot:
            case effect_static_spot:
                // A zero cone would divide by zero below, and a zero distance gives a NaN unit
                // direction, so both add nothing.
                if (d2 / radius2 >= 1.0f || light.light_cone == 0 || d2 == 0.0f) break;
                {
                    const float k_cone =
                        std::max(1.0f - std::min((1.0f - dot(spot, unit)) / cone, 1.0f), 0.0f);
                    intensity = incidence * m * falloff * (k_cone * k_cone);
                }
                break;
            case effect_non_incidence:
                intensity = m * std::max(1.0f - d / radius, 0.0f);
                break;
            case effect_shell: {
                const float t = d / radius;
                // A band from 0.8 to 1.0 of the radius, peaking at 0.9: t = 0.85 gives half the
                // mask value.
                if (t >= 0.8f && t < 1.0f) intensity = m * (1.0f - 10.0f * std::fabs(t - 0.9f));
                break;
            }
            case light_effect_cylinder:
                // Measures only the X and Y distance, so the reach does not depend on height.
                intensity =
                    m * std::max(1.0f - (delta.x * delta.x + delta.y * delta.y) / radius2, 0.0f);
                break;
            default:
                // Zero distance is excluded because the unit direction would be NaN.
                if (d2 < radius2 && d2 != 0.0f) intensity = incidence * m * falloff;
                break;
        }

        glm::vec3& texel = colors[k];
        for (int c = 0; c < 3; ++c) {
            // Each channel's contribution is capped at 1. A dark light subtracts it and clamps the
            // texel at 0, while other lights add without an upper clamp, which lightmap_image
            // applies instead.
            const float contribution = std::min(color[c] * intensity, 1.0f);
            if (light.dark_light)
                texel[c] = std::max(texel[c] - contribution, 0.0f);
            else
                texel[c] += contribution;
        }
    }
}

// Full build with no overrides, in ascending lightmap order, without the indices.
std::expected<std::vector<LightmapImage>, Error> Model::lightmap_images(
    const package::Package& package) const {
    auto built = QUORVEL_TRY(build_lightmap_images(*this, package, {}, std::nullopt));
    std::vector<LightmapImage> images;
    images.reserve(built.size());
    for (auto& [index, image] : built) images.push_back(std::move(image));
    return images;
}

// Rebuilds only the lightmaps whose lists name light_export_index; the overrides apply to every
// light in those lists, not only that light.
std::expected<std::vector<std::pair<std::size_t, LightmapImage>>, Error>
Model::relight_lightmaps(const package::Package& package, std::size_t light_export_index,
                         const std::unordered_map<std::size_t, std::uint8_t>& overrides) const {
    return build_lightmap_images(*this, package, overrides, light_export_index);
}

// One entry per lightmap, in order. Lightmaps with no surface get ambient only and skip the
// dimension check; the scales are not checked on this path.
std::expected<std::vector<AuthoredLightmap>, Error> Model::authored_lightmaps(
    const package::Package& package) const {
    const LightmapContext context = QUORVEL_TRY(lightmap_context(*this, package));
    Lights cache{package};
    TexelBudget budget;
    std::vector<AuthoredLightmap> out;
    for (std::size_t index = 0; index < lightmaps.size(); ++index) {
        AuthoredLightmap authored;
        authored.ambient =
            ambient_color(QUORVEL_TRY(lightmap_ambient(*this, context, index, cache)));
        if (context.surfaces[index]) {
            const LightMap& lightmap = lightmaps[index];
            QUORVEL_TRY(check_dimensions(index, lightmap));
            const auto lights = QUORVEL_TRY(lightmap_lights(
                *this, index, lightmap.width, lightmap.height, {}, cache, true, budget));
            for (const KeptLight& kept : lights) {
                const LightActor& l = kept.light;
                AuthoredLight light{
                    .shadow_mask = {},
                    .width = static_cast<std::uint32_t>(lightmap.width),
                    .height = static_cast<std::uint32_t>(lightmap.height),
                    .export_index = kept.export_index,
                    .location = l.location,
                    .rotation = l.rotation,
                    .dark_light = l.dark_light,
                    .light_effect = l.light_effect,
                    .light_brightness = l.light_brightness,
                    .light_hue = l.light_hue,
                    .light_saturation = l.light_saturation,
                    .light_radius = l.light_radius,
                    .light_cone = l.light_cone,
                    .volume_brightness = l.volume_brightness,
                    .volume_fog = l.volume_fog,
                    .volume_radius = l.volume_radius,
                };
                light.shadow_mask.reserve(kept.mask.size());
                // Mask values from 0 to 2 become bytes: 2.0 gives 255.5 and is clamped to 255, 1.0
                // gives 128, and 0.5 gives 64.25 and so 64.
                for (const float m : kept.mask)
                    light.shadow_mask.push_back(static_cast<std::uint8_t>(
                        std::min(std::min(std::max(m, 0.0f), 2.0f) * 127.5f + 0.5f, 255.0f)));
                authored.lights.push_back(std::move(light));
            }
        }
        out.push_back(std::move(authored));
    }
    return out;
}

}  // namespace quorvel::map

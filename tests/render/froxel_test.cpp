/*
 * Checks the GPU froxel fog against a CPU model, pixel by pixel. The test builds a level with one
 * sky opening and draws depth tiles at four distances. It runs the directional shadow and the
 * froxel volume, composites over a known background, and compares each pixel with
 * FogModel::composite. FogModel marches its own grid of 64 geometrically spaced slices when it is
 * constructed, storing running scattering and opacity per slice. composite then samples that
 * volume trilinearly at the slice coordinate of the pixel's scene distance. Three mistuned models
 * then show that the tolerance is tight enough to notice a wrong anisotropy or density.
 */
#include "render/renderer/modern/volumetric/froxel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include "modern_fixture.h"
#include "render/renderer/modern/volumetric/shadow.h"
#include "render/renderer/target.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using testing::Hdr;
using testing::ok;

// The fog as the froxel volume is meant to integrate it, evaluated on the CPU for a level
// whose only sky opening casts no shadow and whose windows are open (white, full aperture):
// each portal lights a point by coverage x end fade x phase. Noise is left out of the haze.
class FogModel {
public:
    // Members initialise in declaration order, so m_volume, declared last, is sized from m_grid
    // before the body runs. m_near keeps the log slicing away from zero and m_fog caps the fog
    // depth: with far 1000, the clamp keeps 1000, half is 500, which is under 1500, so the fog
    // ends at 500 units.
    FogModel(const Camera& camera, float aspect, gpu::Extent3d grid,
             std::vector<PortalTriangle> portals, const glm::mat4& sun, float anisotropy,
             float density)
        : m_camera{camera},
          m_inverse{glm::inverse(perspective(camera.fov_y, aspect, camera.near, camera.far) *
                                 camera.view())},
          m_grid{grid},
          m_portals{std::move(portals)},
          m_sun{sun},
          m_anisotropy{anisotropy},
          m_density{density},
          m_near{std::max(camera.near, 0.1f)},
          m_fog{std::min(std::clamp(camera.far, 500.0f, 3000.0f) * 0.5f, 1500.0f)} {
        // Each (x, y) column is integrated front to back along its own ray, filling all 64 of its
        // slices; composite reads only after this has run.
        for (std::uint32_t y = 0; y < grid.height; ++y)
            for (std::uint32_t x = 0; x < grid.width; ++x) march(x, y);
    }

    // The composite over `background` at a pixel of a `width` x `height` frame whose scene
    // depth there is `depth`.
    Hdr composite(std::uint32_t px, std::uint32_t py, std::uint32_t width, std::uint32_t height,
                  float depth, const Hdr& background) const {
        // Pixel centre in 0..1 texture coordinates with v growing downward, which is why clip y
        // below is 1 - 2v.
        const glm::vec2 uv{(px + 0.5f) / width, (py + 0.5f) / height};
        // Unprojects the pixel at its scene depth back to world space through the inverse
        // view-projection.
        const glm::vec4 h = m_inverse * glm::vec4{2 * uv.x - 1, 1 - 2 * uv.y, depth, 1};
        // Distance from the camera, clamped into the fog's range, so the tiles beyond the fog
        // (2000 units, stored at depth 1) read the last slice.
        const float r =
            std::clamp(glm::length(glm::vec3{h} / h.w - m_camera.position), m_near, m_fog);
        // Inverts march's spacing: boundary i lies at near x (fog/near)^(i/64), so w = log(r/near)
        // / log(fog/near). With near 1 and fog 500, r of about 22.4 gives w 0.5 and r 500 gives w
        // 1.
        const float w = std::clamp(std::log(r / m_near) / std::log(m_fog / m_near), 0.0f, 1.0f);
        // A slice's texel holds the fog accumulated from the camera up to that slice, so one
        // lookup gives the whole integral up to the surface.
        const glm::vec4 s = sample(glm::vec3{uv, w});
        // Premultiplied over: the fog's light plus the background scaled by the transmittance 1 -
        // a, with the background alpha passed through.
        return {s.r + background.r * (1 - s.a), s.g + background.g * (1 - s.a),
                s.b + background.b * (1 - s.a), background.a};
    }

private:
    // Writable access used only by march, which passes in-range indices, so nothing is clamped
    // here.
    glm::vec4& texel(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return m_volume[(z * m_grid.height + y) * m_grid.width + x];
    }
    // Read access clamps each index to the grid, 0..63 in depth, as a clamp-to-edge sampler does
    // at the borders.
    glm::vec4 texel(int x, int y, int z) const {
        x = std::clamp(x, 0, int(m_grid.width) - 1);
        y = std::clamp(y, 0, int(m_grid.height) - 1);
        z = std::clamp(z, 0, 63);
        return m_volume[(std::size_t(z) * m_grid.height + std::size_t(y)) * m_grid.width +
                        std::size_t(x)];
    }

    // Trilinear, clamped to the edges, as the composite's linear sampler reads the volume.
    glm::vec4 sample(const glm::vec3& uvw) const {
        // Texel centres sit at half-integers, so subtracting 0.5 puts p on the lattice of centres:
        // u = 0.5 / width lands exactly on texel 0 with no blend.
        const glm::vec3 p = uvw * glm::vec3{float(m_grid.width), float(m_grid.height), 64.0f} -
                            glm::vec3{0.5f};
        const glm::vec3 base = glm::floor(p);
        const glm::vec3 f = p - base;
        glm::vec4 out{0.0f};
        // Each bit of corner picks the lower or upper neighbour on one axis; the eight weights are
        // products of fractional distances and sum to 1.
        for (int corner = 0; corner < 8; ++corner) {
            const glm::ivec3 o{corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
            const float weight = (o.x ? f.x : 1 - f.x) * (o.y ? f.y : 1 - f.y) *
                                 (o.z ? f.z : 1 - f.z);
            out += weight * texel(int(base.x) + o.x, int(base.y) + o.y, int(base.z) + o.z);
        }
        return out;
    }

    // Henyey–Greenstein form with g clamped to ±0.95; k is floored so the denominator never
    // reaches zero.
    float phase(float cos_theta) const {
        const float g = std::clamp(m_anisotropy, -0.95f, 0.95f);
        const float k = std::max(1 + g * g - 2 * g * cos_theta, 0.0001f);
        return (1 - g * g) / (12.5663706f * k * std::sqrt(k));
    }

    // Projects the point with the sun's light matrix and reports whether it falls inside the 0..1
    // map and the depth range; inside counts as lit.
    float sun_visible(const glm::vec3& point) const {
        const glm::vec4 clip = m_sun * glm::vec4{point, 1.0f};
        const glm::vec3 ndc = glm::vec3{clip} / clip.w;
        const glm::vec2 uv{ndc.x * 0.5f + 0.5f, 0.5f - ndc.y * 0.5f};
        const bool inside = uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1 && ndc.z >= 0 &&
                            ndc.z <= 1;
        return inside ? 1.0f : 0.0f;  // nothing casts: the layer holds the far depth
    }

    // Expresses the point in a sheared frame built from edges ab and ac and the light direction d,
    // so q.xy are coordinates in the triangle and q.z is the distance travelled along d.
    float portal_light(const PortalTriangle& p, const glm::vec3& point,
                       const glm::vec3& ray) const {
        const glm::vec3 a{p.a}, ab = glm::vec3{p.b} - a, ac = glm::vec3{p.c} - a;
        const glm::vec3 d = glm::normalize(glm::vec3{p.direction});
        // Scalar triple product of the frame; near zero means d lies in the triangle's plane and
        // the frame cannot be solved, so no light.
        const float det = glm::dot(ab, glm::cross(ac, d));
        if (std::abs(det) < 0.0001f) return 0.0f;
        // Cramer's rule: solves v = ab x + ac y + d z by putting v in place of one column of the
        // determinant at a time.
        const auto prism = [&](const glm::vec3& v) {
            return glm::vec3{glm::dot(v, glm::cross(ac, d)), glm::dot(ab, glm::cross(v, d)),
                             glm::dot(ab, glm::cross(ac, v))} /
                   det;
        };
        const glm::vec3 q = prism(point - a);
        // Only points past the opening and short of the fog depth along the shaft receive light.
        if (q.z <= 0 || q.z >= m_fog) return 0.0f;
        // The center_scale point in triangle coordinates; the shaft widens about it.
        const glm::vec2 centre{prism(glm::vec3{p.center_scale} - a)};
        const float s = q.z / m_fog;
        // The spread grows linearly from 1 at the opening to center_scale.w (at least 1) at the
        // fog depth. At s = 0.5 with w = 3, k is 2, so offsets from the centre are halved to find
        // where the light left the triangle.
        const float k = 1 + (std::max(p.center_scale.w, 1.0f) - 1) * s;
        const glm::vec2 src = centre + (glm::vec2{q} - centre) / k;
        // Outside the barycentric triangle the point is not under this opening.
        if (src.x < 0 || src.y < 0 || src.x + src.y > 1) return 0.0f;
        const glm::vec2 uv = glm::vec2{p.uv_a} + (glm::vec2{p.uv_b} - glm::vec2{p.uv_a}) * src.x +
                             (glm::vec2{p.uv_c} - glm::vec2{p.uv_a}) * src.y;
        // Distance in texture units to the nearest side of the uv_bounds rectangle, negative
        // outside it.
        const float e = std::min({uv.x - p.uv_bounds.x, uv.y - p.uv_bounds.y,
                                  p.uv_bounds.z - uv.x, p.uv_bounds.w - uv.y});
        const auto smoothstep = [](float e0, float e1, float x) {
            const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
            return t * t * (3 - 2 * t);
        };
        // Edges soften with distance: the ramp is 1.5/128 wide at the opening and 6/128 at the fog
        // depth.
        const float coverage = smoothstep(0.0f, (1.5f + 4.5f * s) / 128.0f, e);
        if (coverage <= 0) return 0.0f;
        // Where this light ray crosses depth q.z; this point is the one tested against the sun.
        const glm::vec3 shadow_point = a + ab * src.x + ac * src.y + d * q.z;
        // Full strength up to 65 % of the fog depth, falling to zero at its end.
        const float end_fade = 1 - smoothstep(0.65f, 1.0f, s);
        // The phase angle is between the light's heading d and the direction back toward the
        // camera; p.uv_a.w scales the result.
        return sun_visible(shadow_point) * coverage * end_fade * phase(glm::dot(d, -ray)) *
               p.uv_a.w;
    }

    // The column's ray passes through the texel centre on the far plane, and its slices are spaced
    // geometrically from m_near to m_fog.
    void march(std::uint32_t x, std::uint32_t y) {
        const glm::vec2 uv{(x + 0.5f) / m_grid.width, (y + 0.5f) / m_grid.height};
        const glm::vec4 far = m_inverse * glm::vec4{2 * uv.x - 1, 1 - 2 * uv.y, 1, 1};
        const glm::vec3 ray = glm::normalize(glm::vec3{far} / far.w - m_camera.position);
        const auto boundary = [&](int i) {
            return m_near * std::pow(m_fog / m_near, float(i) / 64.0f);
        };
        float scattering = 0, transmittance = 1;
        for (int z = 0; z < 64; ++z) {
            // Slice z spans boundary(z) to boundary(z + 1): with near 1 and fog 500, slice 0 runs
            // from 1 to about 1.10, and slice 63 from about 454 to 500.
            const float s0 = boundary(z), s1 = boundary(z + 1), length = s1 - s0;
            // Samples at the quarter and three-quarter points of the slice, averaged, estimate the
            // light across it.
            const glm::vec3 centre = m_camera.position + ray * (s0 + s1) * 0.5f;
            const glm::vec3 quarter = ray * length * 0.25f;
            float incident = 0;
            for (const auto& p : m_portals)
                incident += 0.5f * (portal_light(p, centre - quarter, ray) +
                                    portal_light(p, centre + quarter, ray));
            // Beer–Lambert transmittance of this slice alone.
            const float ts = std::exp(-m_density * length);
            // transmittance is still that of the slices in front, so a slice is not dimmed by its
            // own absorption; updating it first would do that.
            scattering += transmittance * incident * 0.92f * (1 - ts);
            transmittance *= ts;
            // The volume stores half floats.
            texel(x, y, std::uint32_t(z)) =
                glm::vec4{glm::vec3{testing::half_precision(scattering)},
                          testing::half_precision(1 - transmittance)};
        }
    }

    Camera m_camera;
    // Inverse view-projection of the camera, used by both march and composite to unproject.
    glm::mat4 m_inverse;
    gpu::Extent3d m_grid;
    std::vector<PortalTriangle> m_portals;
    glm::mat4 m_sun;
    // m_near and m_fog are the distances where the first slice starts and the last one ends.
    float m_anisotropy, m_density, m_near, m_fog;
    // 64 slices per column, laid out with x fastest, then y, then z.
    std::vector<glm::vec4> m_volume =
        std::vector<glm::vec4>(std::size_t(m_grid.width) * m_grid.height * 64);
};

// The frame size used for the depth, shadow, fog and target alike.
class FroxelFogGpu : public testing::ModernTest {
protected:
    static constexpr std::uint32_t width = 64, height = 48;
};

// A sky opening 300 units square, 200 up, seen from 400 units beside its shaft, looking a
// little up into it: rays meet the falling light at many angles.
TEST_F(FroxelFogGpu, FoggedColourFollowsTheFogIntegralAtEveryDepth) {
    testing::SceneBuilder b;
    const auto sky = b.material({.blend = scene::BlendKind::FakeBackdrop});
    // One quad at height 200 with the FakeBackdrop material forms the sky opening.
    b.quad(sky, {-150, -150, 200}, {-150, 150, 200}, {150, 150, 200}, {150, -150, 200});
    const Camera camera{.position = scene::to_render_axes({-400, 0, 60}),
                        .pitch = 0.3f,
                        .fov_y = 1.5707964f,
                        .near = 1.0f,
                        .far = 1000.0f};
    const float aspect = float(width) / float(height);

    // Scene depth in 8 x 8 tiles at four distances: beyond the fog, mid shaft, far side of the
    // shaft, and close to the camera.
    const float distances[] = {2000.0f, 350.0f, 480.0f, 60.0f};
    std::vector<float> depth(width * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Tiles are 8 x 8 and the distance steps along diagonals: tiles (1, 0) and (0, 1) get
            // 350, tile (1, 1) gets 480.
            const float d = distances[(x / 8 + y / 8) % 4];
            // Distances at or beyond the far plane take depth 1, the far plane; 2000 is one of
            // these.
            depth[y * width + x] = d >= camera.far ? 1.0f : testing::depth_of(d, 1.0f, camera.far);
        }
    // The scene depth is filled before the shadow and fog are created from its view.
    auto scene_depth = ok(DepthTarget::create(device(), {width, height, 1}, true));
    fill_depth(upload_floats(width, height, depth), scene_depth);

    auto shadow = ok(DirectionalShadow::create(device(), scene_depth.view(), b.scene));
    auto fog = ok(FroxelVolume::create(device(), {width, height, 1}, scene_depth.view(), shadow));
    VolumetricTuning tuning;
    tuning.haze.z = 0.0f;  // no noise: the integral alone
    // Both are prepared for the same camera and aspect, the shadow first, since the fog's prepare
    // takes it.
    shadow.prepare(queue(), camera, {width, height, 1}, aspect, 0.0f);
    fog.prepare(queue(), camera, tuning, shadow, aspect, 0.0f);
    // The model lights the same portal list, so the test stops unless the shadow found both of
    // them.
    ASSERT_EQ(shadow.visible_portals(), 2u);

    // Red over black shows the light; green over white the transmittance.
    const Hdr background{0.0f, 1.0f, 0.0f, 1.0f};
    // The target starts as the background everywhere; the composite pass loads it instead of
    // clearing.
    auto hdr = target(width, height, gpu::TextureFormat::Rgba16Float);
    const auto view = hdr.create_view();
    blit(upload_hdr(width, height, std::vector<Hdr>(width * height, background)), view,
         gpu::TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder({.label = "test froxel fog"});
    // One encoder records the shadow render, then the volume compute, then the composite pass.
    shadow.render(encoder);
    ASSERT_TRUE(fog.compute(encoder));
    {
        auto pass = encoder.begin_render_pass(
            {.label = "test froxel composite",
             .color_attachments = {{.view = &view, .load_op = gpu::LoadOp::Load}}});
        fog.draw_composite(pass);
    }
    submit(encoder);
    const auto drawn = read_hdr(hdr);

    // The portals this frame, as the shadow chose them.
    const float length = shaft_length(camera.far);
    const glm::mat4 vp = perspective(camera.fov_y, aspect, camera.near, camera.far) * camera.view();
    const auto candidates = portal_candidates(shadow.portals(), camera.position, vp, length);
    const auto visible = group_visible_portals(candidates, {}, camera.position, length).visible;
    // Models share the GPU volume's grid and the first light matrix, and vary only anisotropy and
    // density.
    const auto model = [&](float anisotropy, float density) {
        return FogModel{camera, aspect, fog.grid(), visible, shadow.light_matrices()[0],
                        anisotropy, density};
    };
    // Anisotropy 0.4 and density 2 x 0.00025 per unit of the haze.
    const FogModel expected = model(0.4f, 0.0005f);

    // Within 1 % and 0.0001: the half floats of the volume and the target and the sampler's
    // weights stay well inside it.
    const auto close = [](float got, float want) {
        // Relative 1 % plus 0.0001 absolute, so values near zero are not held to a bound relative
        // to themselves.
        return std::abs(got - want) <= 0.01f * std::abs(want) + 0.0001f;
    };
    int lit = 0, compared = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto want = expected.composite(x, y, width, height, depth[y * width + x],
                                                 background);
            const auto got = drawn[y * width + x];
            ++compared;
            // A pixel counts as lit when the model's red, the scattered light, exceeds 0.002.
            lit += want.r > 0.002f ? 1 : 0;
            EXPECT_TRUE(close(got.r, want.r) && close(got.g, want.g))
                << "pixel (" << x << ", " << y << "): got " << got.r << ", " << got.g
                << "; want " << want.r << ", " << want.g;
        }
    // 64 x 48 = 3072 pixels are compared, so more than 384 must be lit.
    EXPECT_GT(lit, compared / 8);  // the shaft fills a good part of the picture

    // The comparison tells a wrong phase or density apart.
    for (const auto& wrong :
         {model(0.0f, 0.0005f), model(-0.4f, 0.0005f), model(0.4f, 0.00025f)}) {
        int off = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto a = expected.composite(x, y, width, height, depth[y * width + x],
                                                  background);
                const auto b = wrong.composite(x, y, width, height, depth[y * width + x],
                                               background);
                off += close(b.r, a.r) && close(b.g, a.g) ? 0 : 1;
            }
        // A wrong parameter must move more pixels out of tolerance than a quarter of the lit
        // count, or the main check could not tell it apart.
        EXPECT_GT(off, lit / 4);
    }
}

}  // namespace
}  // namespace quorvel::render

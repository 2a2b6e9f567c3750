#version 450
#extension GL_GOOGLE_include_directive : require
// Visibility and packed depth edges of every pixel, by a 16-tap hemisphere test (SSAO) or by
// a horizon search over view slices (XeGTAO).
#define AO_SETTINGS_BINDING 2
#include "ao_common.glsl"

layout(constant_id = 0) const uint method = 0u;  // 0 SSAO, 1 XeGTAO

layout(set = 0, binding = 0) uniform texture2D scene_depth;
layout(set = 0, binding = 1) uniform texture2D depth_pyramid;

layout(location = 0) out float out_visibility;
layout(location = 1) out float out_edges;

const float pi = 3.14159265358979;

ivec2 dims;

float depth_at(ivec2 p, int level) {
    ivec2 level_dims = max(dims >> level, ivec2(1));
    return texelFetch(depth_pyramid, clamp_pixel(p, level_dims), level).r;
}

vec4 calculate_edges(float centre, float left, float right, float top, float bottom) {
    vec4 e = vec4(left, right, top, bottom) - centre;
    float slope_lr = (e.y - e.x) * 0.5;
    float slope_tb = (e.w - e.z) * 0.5;
    vec4 adjusted = e + vec4(slope_lr, -slope_lr, slope_tb, -slope_tb);
    e = min(abs(e), abs(adjusted));
    return clamp(1.25 - e / max(centre * 0.011, 0.0001), 0.0, 1.0);
}

float pack_edges(vec4 e) {
    vec4 q = round(clamp(e, 0.0, 1.0) * 2.9);
    return dot(q, vec4(64.0, 16.0, 4.0, 1.0)) / 255.0;
}

vec3 depth_normal(vec4 edges, vec3 c, vec3 left, vec3 right, vec3 top, vec3 bottom) {
    vec4 accepted = clamp(edges.xzyw * edges.zywx + 0.01, 0.0, 1.0);
    left = normalize(left - c);
    right = normalize(right - c);
    top = normalize(top - c);
    bottom = normalize(bottom - c);
    vec3 n = accepted.x * cross(left, top) + accepted.y * cross(top, right)
             + accepted.z * cross(right, bottom) + accepted.w * cross(bottom, left);
    float length2 = dot(n, n);
    return length2 <= 1e-8 ? vec3(0.0, 0.0, -1.0) : n * inversesqrt(length2);
}

const vec2 ssao_kernel[16] = vec2[](
    vec2(0.176777, 0.000000), vec2(-0.225772, 0.206826), vec2(0.034558, -0.393771),
    vec2(0.284571, 0.371173), vec2(-0.522223, -0.092374), vec2(0.494695, -0.314685),
    vec2(-0.165466, 0.615525), vec2(-0.315561, -0.607594), vec2(0.684642, 0.250030),
    vec2(-0.712256, 0.294009), vec2(0.343354, -0.733729), vec2(0.253730, 0.808932),
    vec2(-0.764746, -0.443186), vec2(0.897134, -0.197232), vec2(-0.547507, 0.778772),
    vec2(-0.126487, -0.976090));

float ssao(ivec2 pixel, float depth, vec3 c, vec3 normal) {
    float radius = settings.effect_radius;
    float focal = 0.5 / (settings.inverse_viewport.y * settings.tan_half_fov.y);
    float pixel_radius = clamp(radius * focal / depth, 4.0, 64.0);
    float occlusion = 0.0;
    for (int k = 0; k < 16; ++k) {
        ivec2 p = clamp_pixel(pixel + ivec2(round(ssao_kernel[k] * pixel_radius)), dims);
        vec3 delta = view_position(vec2(p), depth_at(p, 0)) - c;
        float distance = length(delta);
        if (distance > 0.001)
            occlusion += max(dot(normal, delta / distance) - 0.05, 0.0)
                         * (1.0 - smoothstep(0.2 * radius, radius, distance));
    }
    return clamp(1.0 - 2.5 * occlusion / 16.0, 0.35, 1.0);
}

// The position of a pixel along a 64-wide Hilbert curve: neighbouring pixels get well spread
// noise values without any texture.
uint hilbert_index(uint x, uint y) {
    uint index = 0u;
    for (uint level = 32u; level > 0u; level /= 2u) {
        uint region_x = (x & level) > 0u ? 1u : 0u;
        uint region_y = (y & level) > 0u ? 1u : 0u;
        index += level * level * ((3u * region_x) ^ region_y);
        if (region_y == 0u) {
            if (region_x == 1u) {
                x = 63u - x;
                y = 63u - y;
            }
            uint t = x;
            x = y;
            y = t;
        }
    }
    return index;
}

float xegtao(ivec2 pixel, float depth, vec3 normal) {
    const float slice_count = 9.0;
    const float steps_per_slice = 3.0;
    const float radius_multiplier = 1.457;
    const float falloff_range_fraction = 0.615;
    const float mip_sampling_offset = 3.30;

    vec3 centre = view_position(vec2(pixel), depth * 0.99999);
    vec3 view_vector = normalize(-centre);
    float radius = settings.effect_radius * radius_multiplier;
    float falloff_range = falloff_range_fraction * radius;
    float falloff_from = radius * (1.0 - falloff_range_fraction);
    float falloff_mul = -1.0 / falloff_range;
    float falloff_add = falloff_from / falloff_range + 1.0;

    float screen_radius =
        radius / (depth * 2.0 * settings.tan_half_fov.x * settings.inverse_viewport.x);
    float visibility = clamp((10.0 - screen_radius) / 100.0, 0.0, 1.0) * 0.5;
    float min_s = 1.3 / screen_radius;

    uint index = hilbert_index(uint(pixel.x) % 64u, uint(pixel.y) % 64u);
    vec2 noise = fract(0.5 + float(index) * vec2(0.7548776662466927, 0.5698402909980532));
    int max_level = int(settings.depth_mip_count) - 1;

    for (float slice = 0.0; slice < slice_count; slice += 1.0) {
        float phi = (slice + noise.x) / slice_count * pi;
        vec2 omega = vec2(cos(phi), -sin(phi)) * screen_radius;
        vec3 direction = vec3(cos(phi), sin(phi), 0.0);
        vec3 ortho_direction = direction - dot(direction, view_vector) * view_vector;
        vec3 axis = normalize(cross(ortho_direction, view_vector));
        vec3 projected_normal = normal - axis * dot(normal, axis);
        float sign_normal = sign(dot(ortho_direction, projected_normal));
        float projected_length = length(projected_normal);
        float cos_normal =
            clamp(dot(projected_normal, view_vector) / max(projected_length, 1e-6), 0.0, 1.0);
        float n = sign_normal * acos(cos_normal);
        float low_cos0 = cos(n + 0.5 * pi);
        float low_cos1 = cos(n - 0.5 * pi);
        float horizon_cos0 = low_cos0;
        float horizon_cos1 = low_cos1;

        for (float step = 0.0; step < steps_per_slice; step += 1.0) {
            float step_noise = fract(noise.y + (slice + step * steps_per_slice)
                                                   * 0.6180339887498948);
            float s = (step + step_noise) / steps_per_slice;
            s = s * s + min_s;
            vec2 offset = s * omega;
            int level = clamp(int(round(log2(max(length(offset), 1.0)) - mip_sampling_offset)),
                              0, max(max_level, 0));
            ivec2 o = ivec2(round(offset));
            // Samples off the screen read the border's depth (clamped) at their own place.
            ivec2 p0 = pixel + o;
            ivec2 p1 = pixel - o;
            vec3 delta0 = view_position(vec2(p0), depth_at(clamp_pixel(p0, dims) >> level, level))
                          - centre;
            vec3 delta1 = view_position(vec2(p1), depth_at(clamp_pixel(p1, dims) >> level, level))
                          - centre;
            float distance0 = length(delta0);
            float distance1 = length(delta1);
            float weight0 = clamp(distance0 * falloff_mul + falloff_add, 0.0, 1.0);
            float weight1 = clamp(distance1 * falloff_mul + falloff_add, 0.0, 1.0);
            float cos0 = distance0 > 0.0 ? dot(delta0 / distance0, view_vector) : low_cos0;
            float cos1 = distance1 > 0.0 ? dot(delta1 / distance1, view_vector) : low_cos1;
            horizon_cos0 = max(horizon_cos0, mix(low_cos0, cos0, weight0));
            horizon_cos1 = max(horizon_cos1, mix(low_cos1, cos1, weight1));
        }

        projected_length = mix(projected_length, 1.0, 0.05);
        float h0 = -acos(clamp(horizon_cos1, -1.0, 1.0));
        float h1 = acos(clamp(horizon_cos0, -1.0, 1.0));
        h0 = n + clamp(h0 - n, -0.5 * pi, 0.5 * pi);
        h1 = n + clamp(h1 - n, -0.5 * pi, 0.5 * pi);
        float arc0 = (cos_normal + 2.0 * h0 * sin(n) - cos(2.0 * h0 - n)) / 4.0;
        float arc1 = (cos_normal + 2.0 * h1 * sin(n) - cos(2.0 * h1 - n)) / 4.0;
        visibility += projected_length * (arc0 + arc1);
    }
    visibility /= slice_count;
    return max(0.03, pow(max(visibility, 0.0), 2.2));
}

void main() {
    dims = textureSize(depth_pyramid, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (texelFetch(scene_depth, clamp_pixel(pixel, textureSize(scene_depth, 0)), 0).r
        >= 0.99999) {
        out_visibility = 1.0 / settings.visibility_scale;
        out_edges = 0.0;
        return;
    }
    float depth = depth_at(pixel, 0);
    float left = depth_at(pixel + ivec2(-1, 0), 0);
    float right = depth_at(pixel + ivec2(1, 0), 0);
    float top = depth_at(pixel + ivec2(0, -1), 0);
    float bottom = depth_at(pixel + ivec2(0, 1), 0);
    vec4 edges = calculate_edges(depth, left, right, top, bottom);
    vec3 c = view_position(vec2(pixel), depth);
    // Neighbours beyond the border take the border's depth at their own place, so that the
    // border pixels keep a normal (a zero-length step would give none).
    vec3 normal = depth_normal(edges, c, view_position(vec2(pixel + ivec2(-1, 0)), left),
                               view_position(vec2(pixel + ivec2(1, 0)), right),
                               view_position(vec2(pixel + ivec2(0, -1)), top),
                               view_position(vec2(pixel + ivec2(0, 1)), bottom));
    float visibility = method == 0u ? ssao(pixel, depth, c, normal)
                                    : xegtao(pixel, depth, normal);
    out_visibility = visibility / settings.visibility_scale;
    out_edges = pack_edges(edges);
}

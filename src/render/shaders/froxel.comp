#version 450
#extension GL_GOOGLE_include_directive : require
// The fog march: one invocation per froxel column walks 64 exponentially spaced slices from
// the camera, gathering sunlight scattered inside every visible shaft through a noisy haze,
// and stores the light and opacity integrated up to each slice's far boundary.
#include "froxel_settings.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

struct PortalTriangle {
    vec4 a, b, c, color, direction, uv_a, uv_b, uv_c, center_scale, uv_bounds;
};
layout(set = 0, binding = 1, std430) readonly buffer Portals { PortalTriangle portals[]; };
layout(set = 0, binding = 2) uniform texture2DArray aperture_masks;
layout(set = 0, binding = 3) uniform sampler aperture_sampler;
layout(set = 0, binding = 4) uniform texture2DArray sun_shadows;
layout(set = 0, binding = 5) uniform samplerShadow shadow_sampler;
layout(set = 0, binding = 6, rgba16f) uniform writeonly image3D volume;

float volumetric_hash(vec3 cell) {
    return fract(sin(dot(cell, vec3(127.1, 311.7, 74.7))) * 43758.5453);
}

float volumetric_noise(vec3 p) {
    vec3 cell = floor(p);
    vec3 f = fract(p);
    vec3 w = f * f * (3.0 - 2.0 * f);
    float x00 = mix(volumetric_hash(cell), volumetric_hash(cell + vec3(1, 0, 0)), w.x);
    float x10 = mix(volumetric_hash(cell + vec3(0, 1, 0)), volumetric_hash(cell + vec3(1, 1, 0)), w.x);
    float x01 = mix(volumetric_hash(cell + vec3(0, 0, 1)), volumetric_hash(cell + vec3(1, 0, 1)), w.x);
    float x11 = mix(volumetric_hash(cell + vec3(0, 1, 1)), volumetric_hash(cell + vec3(1, 1, 1)), w.x);
    return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}

float volumetric_dust(vec3 position, float time, vec4 haze) {
    vec3 drift = normalize(vec3(3.2, -1.4, 2.2)) * time * haze.w;
    vec3 q = (position + drift) / max(haze.x, 0.001);
    float n = volumetric_noise(q) * 0.72 + volumetric_noise(q * 2.17 + vec3(19, 43, 71)) * 0.28;
    return mix(1.0, 2.0 * n, haze.z);
}

float volumetric_henyey_greenstein(float cos_theta, float anisotropy) {
    float g = clamp(anisotropy, -0.95, 0.95);
    float k = max(1.0 + g * g - 2.0 * g * cos_theta, 0.0001);
    return (1.0 - g * g) / (12.5663706 * k * sqrt(k));
}

vec3 volumetric_saturated_color(vec3 c, float s) {
    float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return max(mix(vec3(l), c, s), vec3(0.0));
}

vec3 prism_coordinates(vec3 v, vec3 ab, vec3 ac, vec3 d, float inverse_det) {
    return vec3(dot(v, cross(ac, d)), dot(ab, cross(v, d)), dot(ab, cross(ac, v))) * inverse_det;
}

float sun_visibility(vec3 position, int layer) {
    vec4 clip = settings.light_view_projections[layer] * vec4(position, 1.0);
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = ndc.xy * vec2(0.5, -0.5) + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z < 0.0 ||
        ndc.z > 1.0)
        return 0.0;
    // Explicit gradients: a compute shader has no implicit level of detail.
    return textureGrad(sampler2DArrayShadow(sun_shadows, shadow_sampler),
                       vec4(uv, float(layer), ndc.z - 0.001), vec2(0.0), vec2(0.0));
}

vec4 aperture(vec2 uv, int layer) {
    return textureLod(sampler2DArray(aperture_masks, aperture_sampler), vec3(uv, float(layer)), 0.0);
}

vec3 portal_light(uint index, vec3 position, vec3 view_direction) {
    PortalTriangle p = portals[index];
    vec3 a = p.a.xyz;
    vec3 ab = p.b.xyz - a, ac = p.c.xyz - a, d = normalize(p.direction.xyz);
    float det = dot(ab, cross(ac, d));
    if (abs(det) < 0.0001) return vec3(0.0);
    vec3 q = prism_coordinates(position - a, ab, ac, d, 1.0 / det);
    float extent = settings.distance_density.y;
    if (q.z <= 0.0 || q.z >= extent) return vec3(0.0);
    vec2 centre = prism_coordinates(p.center_scale.xyz - a, ab, ac, d, 1.0 / det).xy;
    float s = q.z / extent;
    float k = mix(1.0, max(p.center_scale.w, 1.0), s);
    vec2 src = centre + (q.xy - centre) / k;
    if (src.x < 0.0 || src.y < 0.0 || src.x + src.y > 1.0) return vec3(0.0);
    vec2 uv = p.uv_a.xy + (p.uv_b.xy - p.uv_a.xy) * src.x + (p.uv_c.xy - p.uv_a.xy) * src.y;
    float e = min(min(uv.x - p.uv_bounds.x, uv.y - p.uv_bounds.y),
                  min(p.uv_bounds.z - uv.x, p.uv_bounds.w - uv.y));
    float coverage = smoothstep(0.0, mix(1.5, 6.0, s) / 128.0, e);
    if (coverage <= 0.0) return vec3(0.0);
    vec3 shadow_point = a + ab * src.x + ac * src.y + d * q.z;
    int sun_layer = int(p.uv_a.z + 0.5);
    int aperture_layer = int(p.direction.w + 0.5);
    float phase = volumetric_henyey_greenstein(dot(d, -view_direction), settings.shaft.x);
    float end_fade = 1.0 - smoothstep(0.65, 1.0, s);
    vec4 window = aperture(uv, aperture_layer);
    return volumetric_saturated_color(p.color.rgb * window.rgb, settings.shaft.y) * window.a *
           sun_visibility(shadow_point, sun_layer) * coverage * end_fade * phase * p.uv_a.w;
}

void main() {
    uvec3 size = settings.volume_size_portals.xyz;
    uvec2 column = gl_GlobalInvocationID.xy;
    if (column.x >= size.x || column.y >= size.y) return;
    vec2 uv = (vec2(column) + 0.5) / vec2(size.xy);
    vec4 far_point = settings.inverse_view_projection * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 1.0, 1.0);
    vec3 camera = settings.camera_position_time.xyz;
    vec3 ray = normalize(far_point.xyz / far_point.w - camera);
    float n = settings.distance_density.x, f = settings.distance_density.y;
    uint portal_count = settings.volume_size_portals.w;
    vec3 scattering = vec3(0.0);
    float transmittance = 1.0;
    for (int z = 0; z < 64; ++z) {
        float s0 = n * pow(f / n, float(z) / 64.0);
        float s1 = n * pow(f / n, float(z + 1) / 64.0);
        float len = s1 - s0;
        vec3 centre = camera + ray * (s0 + s1) * 0.5;
        vec3 quarter = ray * len * 0.25;
        vec3 incident = vec3(0.0);
        for (uint k = 0; k < portal_count; ++k)
            incident += 0.5 * (portal_light(k, centre - quarter, ray) +
                               portal_light(k, centre + quarter, ray));
        float extinction = settings.distance_density.z *
                           volumetric_dust(centre, settings.camera_position_time.w, settings.haze);
        float ts = exp(-max(extinction, 0.0) * max(len, 0.0));
        scattering += transmittance * incident * 0.92 * (1.0 - ts) * settings.distance_density.w;
        transmittance *= ts;
        imageStore(volume, ivec3(column, z), vec4(scattering, 1.0 - transmittance));
    }
}

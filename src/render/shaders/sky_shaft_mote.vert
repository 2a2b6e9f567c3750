#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Dust motes: small sunlit specks scattered through each portal's shaft, drifting slowly.
#include "sky_shaft_common.glsl"

layout(location = 0) in vec4 a;
layout(location = 1) in vec4 b;
layout(location = 2) in vec4 c;
layout(location = 3) in vec4 color;
layout(location = 4) in vec4 direction;
layout(location = 5) in vec4 uv_a;
layout(location = 6) in vec4 uv_b;
layout(location = 7) in vec4 uv_c;
layout(location = 8) in vec4 center_scale;
layout(location = 9) in vec4 uv_bounds;
layout(location = 0) out vec2 corner_uv;
layout(location = 1) out vec3 shadow_point;
layout(location = 2) out vec4 color_fade;
layout(location = 3) flat out vec3 aperture;  // uv and layer

void main() {
    const vec2 quad[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0),
                                vec2(1, 1));
    int m = gl_VertexIndex / 6;
    vec2 corner = quad[gl_VertexIndex % 6];
    vec3 seed = floor((a.xyz + b.xyz + c.xyz) * 0.03125) + vec3(17 * m, 31 * m, 47 * m);
    float r = sqrt(volumetric_hash(seed));
    float split = volumetric_hash(seed + vec3(11, 23, 37));
    vec3 base = a.xyz * (1.0 - r) + b.xyz * r * (1.0 - split) + c.xyz * r * split;
    float phase = volumetric_hash(seed + vec3(71, 83, 97));
    float scale = mix(1.0, max(center_scale.w, 1.0), phase);
    float time = settings.camera_position.w * settings.dust.z * 0.12;
    float drift_seed = volumetric_hash(seed + vec3(41, 53, 67)) * 6.2831853;
    float drift_scale = mix(0.5, 2.5, volumetric_hash(seed + vec3(79, 89, 101)));
    vec3 drift = vec3(sin(time + drift_seed), cos(0.73 * time + 1.7 * drift_seed),
                      0.5 * sin(0.51 * time + 2.3 * drift_seed)) * drift_scale;
    vec3 d = normalize(direction.xyz);
    vec3 world = center_scale.xyz + (base - center_scale.xyz) * scale +
                 d * phase * shaft_extent() + drift;
    vec4 clip = settings.view_projection * vec4(world, 1.0);
    float h = volumetric_hash(seed + vec3(103, 113, 127));
    float radius = settings.dust.x * mix(0.12, 0.7, h * h * h);
    float aspect = mix(0.25, 0.85, volumetric_hash(seed + vec3(131, 137, 149)));
    float angle = volumetric_hash(seed + vec3(151, 163, 173)) * 6.2831853;
    if (clip.w > 0.001) {
        vec2 local = (corner * 2.0 - 1.0) * vec2(radius, radius * aspect);
        vec2 offset = vec2(cos(angle) * local.x - sin(angle) * local.y,
                           sin(angle) * local.x + cos(angle) * local.y);
        gl_Position = vec4(clip.xy + offset * 2.0 * settings.distance_intensity_pixel.zw * clip.w,
                           clip.z, clip.w);
    } else {
        gl_Position = vec4(2.0, 2.0, 1.0, 1.0);
    }
    float fade_hash = volumetric_hash(seed + vec3(181, 191, 197));
    corner_uv = corner;
    shadow_point = world;
    color_fade = vec4(color.rgb, mix(0.12, 1.0, fade_hash * fade_hash) *
                                     (1.0 - smoothstep(0.7, 1.0, phase)));
    aperture = vec3(uv_a.xy * (1.0 - r) + uv_b.xy * r * (1.0 - split) + uv_c.xy * r * split,
                    direction.w);
}

#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The fog over the scene: each pixel takes the light and opacity integrated up to its depth.
#include "froxel_settings.glsl"

layout(set = 1, binding = 0) uniform texture2D scene_depth;
layout(set = 1, binding = 1) uniform texture3D volume;
layout(set = 1, binding = 2) uniform sampler volume_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

void main() {
    ivec2 size = textureSize(scene_depth, 0);
    ivec2 pixel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    float depth = texelFetch(scene_depth, pixel, 0).r;
    vec4 h = settings.inverse_view_projection * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, depth, 1.0);
    float n = settings.distance_density.x, f = settings.distance_density.y;
    float r = clamp(length(h.xyz / h.w - settings.camera_position_time.xyz), n, f);
    float w = clamp(log(r / n) / log(f / n), 0.0, 1.0);
    out_color = textureLod(sampler3D(volume, volume_sampler), vec3(uv, w), 0.0);
}

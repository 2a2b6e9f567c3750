#version 450
#extension GL_GOOGLE_include_directive : require
// The final denoise pass, back to unit visibility. Pixels the scene marked as sky (HDR alpha
// 0, as the backdrop draws them) stay unoccluded: sky surfaces have real depth, so no depth
// test can tell them from the geometry in front, and AO would darken sky next to walls.
#define AO_SETTINGS_BINDING 2
#include "ao_common.glsl"
#include "ao_denoise.glsl"

layout(set = 0, binding = 3) uniform texture2D scene_color;

layout(location = 0) out vec4 out_value;

void main() {
    dims = textureSize(ao_input, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    float v = clamp(denoise(p, 1.2) * settings.visibility_scale, 0.0, 1.0);
    float opaque = clamp(
        texelFetch(scene_color, clamp_pixel(p, textureSize(scene_color, 0)), 0).a, 0.0, 1.0);
    out_value = vec4(mix(1.0, v, opaque), 0.0, 0.0, 1.0);
}

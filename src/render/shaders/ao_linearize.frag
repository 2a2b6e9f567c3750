#version 450
#extension GL_GOOGLE_include_directive : require
// Scene depth to linear view distance, into level 0 of the depth pyramid.
#define AO_SETTINGS_BINDING 1
#include "ao_common.glsl"

layout(set = 0, binding = 0) uniform texture2D scene_depth;
layout(location = 0) out float out_depth;

void main() {
    ivec2 p = clamp_pixel(ivec2(gl_FragCoord.xy), textureSize(scene_depth, 0));
    out_depth = linear_depth(texelFetch(scene_depth, p, 0).r);
}

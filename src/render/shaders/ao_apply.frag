#version 450
#extension GL_GOOGLE_include_directive : require
// The final visibility as a colour that the pipeline's blend multiplies into the HDR image;
// background at the far plane stays untouched.
#define AO_SETTINGS_BINDING 2
#include "ao_common.glsl"

layout(set = 0, binding = 0) uniform texture2D ao_input;
layout(set = 0, binding = 1) uniform texture2D linear_depth_input;  // pyramid level 0

layout(location = 0) out vec4 out_value;

void main() {
    ivec2 dims = textureSize(ao_input, 0);
    ivec2 p = clamp_pixel(ivec2(gl_FragCoord.xy), dims);
    float depth = texelFetch(linear_depth_input, p, 0).r;
    float v = depth >= settings.near_far.y * 0.99999 ? 1.0 : texelFetch(ao_input, p, 0).r;
    out_value = vec4(v, v, v, 1.0);
}

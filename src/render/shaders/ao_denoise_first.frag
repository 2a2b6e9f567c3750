#version 450
#extension GL_GOOGLE_include_directive : require
// The first denoise pass, from raw to filtered visibility (still scaled down for storage).
#define AO_SETTINGS_BINDING 2
#include "ao_common.glsl"
#include "ao_denoise.glsl"

layout(location = 0) out vec4 out_value;

void main() {
    dims = textureSize(ao_input, 0);
    out_value = vec4(denoise(ivec2(gl_FragCoord.xy), 1.2 / 5.0), 0.0, 0.0, 1.0);
}

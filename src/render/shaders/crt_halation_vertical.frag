#version 450
#extension GL_GOOGLE_include_directive : require
#include "crt_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// Blurs the already thresholded horizontal pass, so no threshold here.
void main() {
    vec2 t = vec2(0.0, blur_step() / float(textureSize(sampler2D(crt_source, crt_sampler), 0).y));
    vec3 sum = weights[0] * source_at(uv).rgb;
    for (int k = 1; k <= 4; ++k)
        sum += weights[k] * (source_at(uv - float(k) * t).rgb + source_at(uv + float(k) * t).rgb);
    color = vec4(sum / 256.0, 1.0);
}

#version 450
#extension GL_GOOGLE_include_directive : require
#include "crt_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    vec2 t = vec2(blur_step() / float(textureSize(sampler2D(crt_source, crt_sampler), 0).x), 0.0);
    vec3 sum = weights[0] * bright_signal(uv);
    for (int k = 1; k <= 4; ++k)
        sum += weights[k] * (bright_signal(uv - float(k) * t) + bright_signal(uv + float(k) * t));
    color = vec4(sum / 256.0, 1.0);
}

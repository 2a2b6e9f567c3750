#version 450
// Bloom at a quarter of the scene size: the bright-pass extract, then a separable blur whose
// two passes spread a bright pixel over about 26 full-size pixels.
layout(constant_id = 0) const uint mode = 0u;  // 0 extract, 1 horizontal blur, 2 vertical blur

layout(set = 0, binding = 0) uniform texture2D source_texture;
layout(set = 0, binding = 1) uniform sampler post_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

vec3 fetch(vec2 at) {
    return textureLod(sampler2D(source_texture, post_sampler), at, 0.0).rgb;
}

vec3 extract() {
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(source_texture, post_sampler), 0));
    vec3 c = 0.25 * (fetch(uv + vec2(-1.0, -1.0) * texel) + fetch(uv + vec2(1.0, -1.0) * texel)
                     + fetch(uv + vec2(-1.0, 1.0) * texel) + fetch(uv + vec2(1.0, 1.0) * texel));
    c = max(c, vec3(0.0));
    const float threshold = 1.0;
    const float knee = 0.1;
    float b = max(max(c.r, c.g), c.b);
    float soft = clamp(b - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 0.00001);
    float contribution = max(b - threshold, soft) / max(b, 0.00001);
    return c * contribution;
}

vec3 blur(vec2 direction) {
    vec2 step = direction * 2.0 / vec2(textureSize(sampler2D(source_texture, post_sampler), 0));
    return fetch(uv) * 0.227027
           + (fetch(uv + step * 1.384615) + fetch(uv - step * 1.384615)) * 0.316216
           + (fetch(uv + step * 3.230769) + fetch(uv - step * 3.230769)) * 0.070270;
}

void main() {
    vec3 c;
    if (mode == 0u) c = extract();
    else if (mode == 1u) c = blur(vec2(1.0, 0.0));
    else c = blur(vec2(0.0, 1.0));
    out_color = vec4(c, 1.0);
}

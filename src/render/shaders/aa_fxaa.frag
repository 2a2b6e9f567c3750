#version 450
// FXAA on the display-encoded image: blur along the local edge direction, falling back to the
// narrower blur when the wider one leaves the neighbourhood's luma range.
layout(set = 0, binding = 0) uniform texture2D input_texture;
layout(set = 0, binding = 1) uniform sampler fxaa_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

vec3 fetch(vec2 at) { return textureLod(sampler2D(input_texture, fxaa_sampler), at, 0.0).rgb; }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main() {
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(input_texture, fxaa_sampler), 0));
    vec3 m = fetch(uv);
    float luma_m = luma(m);
    float nw = luma(fetch(uv + vec2(-1.0, -1.0) * texel));
    float ne = luma(fetch(uv + vec2(1.0, -1.0) * texel));
    float sw = luma(fetch(uv + vec2(-1.0, 1.0) * texel));
    float se = luma(fetch(uv + vec2(1.0, 1.0) * texel));
    float luma_min = min(luma_m, min(min(nw, ne), min(sw, se)));
    float luma_max = max(luma_m, max(max(nw, ne), max(sw, se)));

    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.25 * 0.125, 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-8.0), vec2(8.0)) * texel;

    vec3 a = 0.5 * (fetch(uv + dir * (1.0 / 3.0 - 0.5)) + fetch(uv + dir * (2.0 / 3.0 - 0.5)));
    vec3 b = 0.5 * a + 0.25 * (fetch(uv - dir * 0.5) + fetch(uv + dir * 0.5));
    float luma_b = luma(b);
    out_color = vec4((luma_b < luma_min || luma_b > luma_max) ? a : b, 1.0);
}

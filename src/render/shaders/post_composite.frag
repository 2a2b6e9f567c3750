#version 450
// The HDR composite: bloom, tone mapping, sRGB encoding, display contrast and brightness.
layout(set = 0, binding = 0) uniform texture2D scene_texture;
layout(set = 0, binding = 1) uniform sampler post_sampler;
layout(set = 0, binding = 2) uniform texture2D bloom_texture;
layout(set = 0, binding = 3) uniform ModernSettings {
    float brightness_gamma;
    float bloom_strength;
    float contrast;
    uint tone_mapper;
} settings;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

const vec3 rec709 = vec3(0.2126, 0.7152, 0.0722);

vec3 reinhard(vec3 c) {
    float l = dot(c, rec709);
    if (l <= 0.0) return vec3(0.0);
    const float white = 1.25;
    float mapped = l * (1.0 + l / (white * white)) / (1.0 + l);
    return c * (mapped / l);
}

vec3 aces(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 agx(vec3 c) {
    // GLSL matrices are column-major: each vec3 below is one column.
    const mat3 inset = mat3(0.8424790623, 0.0423282423, 0.0423756549,
                            0.0784336000, 0.8784686365, 0.0784336000,
                            0.0791661275, 0.0791661275, 0.8791429738);
    const mat3 outset = mat3(1.1968790051, -0.0528968518, -0.0529716355,
                             -0.0980208811, 1.1519031299, -0.0980434501,
                             -0.0990297441, -0.0989611768, 1.1510736726);
    const float min_ev = -12.47393;
    const float max_ev = 4.026069;
    vec3 v = inset * c;
    v = clamp((log2(max(v, vec3(1e-10))) - min_ev) / (max_ev - min_ev), 0.0, 1.0);
    vec3 v2 = v * v;
    vec3 v4 = v2 * v2;
    v = 15.5 * v4 * v2 - 40.14 * v4 * v + 31.96 * v4 - 6.868 * v2 * v + 0.4298 * v2
        + 0.1191 * v - 0.00232;
    v = outset * v;
    return clamp(pow(max(v, vec3(0.0)), vec3(2.2)), 0.0, 1.0);
}

vec3 srgb_encode(vec3 c) {
    vec3 low = 12.92 * c;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(high, low, lessThanEqual(c, vec3(0.0031308)));
}

vec3 display_contrast(vec3 c, float contrast) {
    float l = dot(c, rec709);
    if (l <= 0.0) return vec3(0.0);
    float lc = clamp(l, 0.0, 1.0);
    float lower = pow(lc, contrast);
    float upper = pow(1.0 - lc, contrast);
    float target = lower / max(lower + upper, 0.00001);
    float scale = target / l;
    float top = max(max(c.r, c.g), c.b);
    return c * min(scale, 1.0 / max(top, 0.00001));
}

void main() {
    vec3 hdr = max(textureLod(sampler2D(scene_texture, post_sampler), uv, 0.0).rgb, vec3(0.0));
    if (settings.bloom_strength != 0.0)
        hdr += textureLod(sampler2D(bloom_texture, post_sampler), uv, 0.0).rgb
               * settings.bloom_strength;
    vec3 mapped;
    if (settings.tone_mapper == 0u) mapped = agx(hdr);
    else if (settings.tone_mapper == 1u) mapped = reinhard(hdr);
    else mapped = aces(hdr);
    vec3 encoded = srgb_encode(clamp(mapped, 0.0, 1.0));
    vec3 result = display_contrast(encoded, settings.contrast);
    out_color = vec4(pow(clamp(result, 0.0, 1.0), vec3(settings.brightness_gamma)), 1.0);
}

// Shared by the passes of the CRT model: its textures and the bright-signal threshold.
layout(set = 0, binding = 0) uniform texture2D crt_source;
layout(set = 0, binding = 1) uniform texture2D crt_glow;
layout(set = 0, binding = 2) uniform sampler crt_sampler;

vec4 source_at(vec2 at) { return textureLod(sampler2D(crt_source, crt_sampler), at, 0.0); }

// Only bright parts of the picture bloom on the phosphor.
vec3 bright_signal(vec2 at) {
    vec3 c = source_at(at).rgb;
    return c * smoothstep(0.3, 0.8, max(c.r, max(c.g, c.b)));
}

// The halation step: one texel up to 384 lines, growing with the output height above that.
float blur_step() { return max(float(textureSize(sampler2D(crt_source, crt_sampler), 0).y) / 384.0, 1.0); }

// Binomial weights of order 8 (they total 256), centre first.
const float weights[5] = float[](70.0, 56.0, 28.0, 8.0, 1.0);

#version 450
#extension GL_GOOGLE_include_directive : require
// One level of the view-depth pyramid from the level above: a weighted mean that favours the
// nearer depths within the effect's falloff, so thin near geometry survives downsampling.
#define AO_SETTINGS_BINDING 1
#include "ao_common.glsl"

layout(set = 0, binding = 0) uniform texture2D previous_level;
layout(location = 0) out float out_depth;

void main() {
    ivec2 dims = textureSize(previous_level, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    vec4 d = vec4(texelFetch(previous_level, clamp_pixel(p, dims), 0).r,
                  texelFetch(previous_level, clamp_pixel(p + ivec2(1, 0), dims), 0).r,
                  texelFetch(previous_level, clamp_pixel(p + ivec2(0, 1), dims), 0).r,
                  texelFetch(previous_level, clamp_pixel(p + ivec2(1, 1), dims), 0).r);
    float m = max(max(d.x, d.y), max(d.z, d.w));
    float radius = 0.75 * settings.effect_radius * 1.457;
    float range = 0.615 * radius;
    float from = radius - range;
    float r = max(range, 0.0001);
    vec4 w = clamp((m - d) * (-1.0 / r) + from / r + 1.0, 0.0, 1.0);
    out_depth = dot(w, d) / max(dot(w, vec4(1.0)), 0.0001);
}

#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Window light: one screen rectangle per portal, bounding its projected light prism.
#include "sky_shaft_common.glsl"

layout(location = 0) in vec4 a;
layout(location = 1) in vec4 b;
layout(location = 2) in vec4 c;
layout(location = 3) in vec4 color;
layout(location = 4) in vec4 direction;
layout(location = 5) in vec4 uv_a;
layout(location = 6) in vec4 uv_b;
layout(location = 7) in vec4 uv_c;
layout(location = 8) in vec4 center_scale;
layout(location = 9) in vec4 uv_bounds;
layout(location = 0) flat out vec4 portal[10];

void main() {
    float extent = shaft_extent();
    float scale = max(center_scale.w, 1.0);
    vec3 corners[3] = vec3[](a.xyz, b.xyz, c.xyz);
    vec2 low = vec2(1.0), high = vec2(-1.0);
    bool crossing = false, any_point = false;
    for (int k = 0; k < 6; ++k) {
        vec3 corner = corners[k % 3];
        vec3 p = k < 3 ? corner
                       : center_scale.xyz + (corner - center_scale.xyz) * scale +
                             direction.xyz * extent;
        vec4 clip = settings.view_projection * vec4(p, 1.0);
        if (clip.w <= 0.001) {
            crossing = true;
            continue;
        }
        any_point = true;
        low = min(low, clip.xy / clip.w);
        high = max(high, clip.xy / clip.w);
    }
    if (crossing) {
        low = vec2(-1.0);
        high = vec2(1.0);
    } else if (!any_point) {
        low = high = vec2(2.0);
    }
    low = clamp(low, -1.0, 1.0);
    high = clamp(high, -1.0, 1.0);
    if (!crossing && !any_point) low = high = vec2(2.0);
    const vec2 quad[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1),
                                vec2(1, 1));
    vec2 corner = quad[gl_VertexIndex % 6] * 0.5 + 0.5;
    gl_Position = vec4(mix(low, high, corner), 0.0, 1.0);
    portal = vec4[](a, b, c, color, direction, uv_a, uv_b, uv_c, center_scale, uv_bounds);
}

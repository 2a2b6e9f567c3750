#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Window light: sunlight through the portal's aperture where its shaft meets the scene.
#include "sky_shaft_common.glsl"

layout(location = 0) flat in vec4 portal[10];
layout(location = 0) out vec4 out_color;

float soft_aperture_transmission(vec2 uv, float layer, float k) {
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
            sum += w * aperture_transmission(uv + vec2(x, y) * k / 128.0, layer);
        }
    return sum / 16.0;
}

float soft_sun_visibility(vec3 p, float k) {
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
            sum += w * sun_visibility_at(p, vec2(x, y) * k / 1024.0);
        }
    return sum / 16.0;
}

void main() {
    vec3 a = portal[0].xyz, b = portal[1].xyz, c = portal[2].xyz;
    vec4 color = portal[3], direction = portal[4];
    vec4 uv_a = portal[5], uv_b = portal[6], uv_c = portal[7];
    vec4 center_scale = portal[8], uv_bounds = portal[9];
    out_color = vec4(0.0);
    ivec2 size = textureSize(scene_depth, 0);
    ivec2 pixel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    float depth = texelFetch(scene_depth, pixel, 0).r;
    // World position and its derivatives are taken before any early return, so that every
    // pixel of a quad computes them.
    vec2 ndc = (vec2(pixel) + 0.5) / vec2(size) * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
    vec4 h = settings.inverse_view_projection * vec4(ndc, depth, 1.0);
    vec3 world = h.xyz / h.w;
    vec3 normal = normalize(cross(dFdx(world), dFdy(world)));
    if (color.a <= 0.0 || depth >= 1.0) return;

    float extent = shaft_extent();
    vec3 ab = b - a, ac = c - a, d = normalize(direction.xyz);
    float det = dot(ab, cross(ac, d));
    if (abs(det) < 0.0001) return;
    vec3 q = prism_coordinates(world - a, ab, ac, d, 1.0 / det);
    if (q.z <= 2.0 || q.z >= extent) return;
    float t = q.z / extent;
    float scale = mix(1.0, max(center_scale.w, 1.0), t);
    vec2 centre = prism_coordinates(center_scale.xyz - a, ab, ac, d, 1.0 / det).xy;
    vec2 source = centre + (q.xy - centre) / scale;
    vec2 uv = uv_a.xy + (uv_b.xy - uv_a.xy) * source.x + (uv_c.xy - uv_a.xy) * source.y;
    float edge = min(min(uv.x - uv_bounds.x, uv.y - uv_bounds.y),
                     min(uv_bounds.z - uv.x, uv_bounds.w - uv.y));
    float w = max(fwidth(edge) * mix(3.0, 12.0, t), 0.00001);
    float coverage = smoothstep(-w, w, edge);
    if (coverage <= 0.001) return;
    vec3 shadow_point = a + ab * source.x + ac * source.y + d * q.z;
    if (dot(normal, settings.camera_position.xyz - world) < 0.0) normal = -normal;
    float incidence = max(dot(normal, -d), 0.0);
    float brightness = soft_aperture_transmission(uv, direction.w, mix(1.5, 8.0, t)) *
                       soft_sun_visibility(shadow_point, mix(2.0, 12.0, t)) * incidence *
                       coverage * color.a * settings.shaft.z;
    out_color = vec4(volumetric_saturated_color(color.rgb * aperture_color(uv, direction.w),
                                                settings.shaft.y) * brightness, 0.0);
}

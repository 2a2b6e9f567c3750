#version 450
#extension GL_GOOGLE_include_directive : require
// One camera-facing quad per light volume, covering the sphere's screen rectangle; the whole
// screen when the eye is inside, nothing when the sphere lies behind the near plane.
#include "volume_light_common.glsl"

layout(location = 0) in vec4 position_radius;
layout(location = 1) in vec4 color_fog;
layout(location = 2) in vec4 profile;
layout(location = 0) flat out vec4 out_position_radius;
layout(location = 1) flat out vec4 out_color_fog;
layout(location = 2) flat out vec4 out_profile;

void main() {
    const vec2 corners[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                                   vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
    vec2 corner = corners[gl_VertexIndex % 6];
    vec3 centre = position_radius.xyz;
    float r = position_radius.w;
    float d = dot(centre - settings.camera_position.xyz, settings.camera_forward.xyz);
    vec2 middle = vec2(0.0);
    vec2 extent = vec2(2.0);
    if (d + r <= settings.projection.z) {
        middle = vec2(3.0);
        extent = vec2(0.0);
    } else if (d > r) {
        vec4 clip = settings.view_projection * vec4(centre, 1.0);
        middle = clip.xy / clip.w;
        extent = r / (d * settings.projection.xy);
    }
    gl_Position = vec4(middle + corner * extent, 0.0, 1.0);
    out_position_radius = position_radius;
    out_color_fog = color_fog;
    out_profile = profile;
}

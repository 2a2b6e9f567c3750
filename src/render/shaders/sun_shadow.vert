#version 450
// One shadow-casting vertex seen from the sun of one shadow layer.
layout(set = 0, binding = 0) uniform ShadowSettings {
    mat4 light_view_projection;
    mat4 view_projection;
    mat4 inverse_view_projection;
    vec4 camera_position;
    vec4 direction_density;
    vec4 distance_intensity_pixel;
    vec4 haze;
    vec4 dust;
} settings;

layout(location = 0) in vec3 position;
// Part of the shared caster format; the sun's depth does not depend on it.
layout(location = 1) in float transmission;

void main() { gl_Position = settings.light_view_projection * vec4(position, 1.0); }

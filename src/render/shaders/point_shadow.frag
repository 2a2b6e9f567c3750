#version 450
// Depth only. A surface that lets most light through casts no shadow close to the light, so
// the shade of a lamp does not swallow its own light.
layout(set = 0, binding = 0) uniform FaceSettings {
    mat4 view_projection;
    vec4 source_position_aperture_distance;
} settings;

layout(location = 0) in vec3 world_position;
layout(location = 1) in float transmission;

void main() {
    vec4 source = settings.source_position_aperture_distance;
    if (distance(world_position, source.xyz) <= source.w && transmission >= 0.65) discard;
}

#version 450
// One shadow-casting vertex seen from one face of a point light's cube.
layout(set = 0, binding = 0) uniform FaceSettings {
    mat4 view_projection;
    vec4 source_position_aperture_distance;
} settings;

layout(location = 0) in vec3 position;
layout(location = 1) in float transmission;
layout(location = 0) out vec3 world_position;
layout(location = 1) out float out_transmission;

void main() {
    gl_Position = settings.view_projection * vec4(position, 1.0);
    world_position = position;
    out_transmission = transmission;
}

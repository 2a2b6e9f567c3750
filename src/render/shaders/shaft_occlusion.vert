#version 450
// One corner of a shaft prism, tested against the scene depth inside an occlusion query.
layout(set = 0, binding = 0) uniform OcclusionSettings {
    mat4 view_projection;
} settings;

layout(location = 0) in vec3 position;

void main() { gl_Position = settings.view_projection * vec4(position, 1.0); }

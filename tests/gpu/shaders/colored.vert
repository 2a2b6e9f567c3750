#version 450
// Position (x, y, z) and an 8-bit colour per vertex; an optional per-instance offset.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 instance_offset;
layout(location = 0) out vec4 out_color;
void main() {
    gl_Position = vec4(position.xy + instance_offset, position.z, 1.0);
    out_color = color;
}

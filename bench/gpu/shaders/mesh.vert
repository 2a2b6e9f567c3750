#version 450
// A small mesh placed by the instance index: draw i lands in cell i of a 40 x 25 grid.
layout(location = 0) in vec3 position;
layout(location = 0) out vec3 color;
void main() {
    uint cell = uint(gl_InstanceIndex);
    vec2 origin = vec2(-1.0 + 0.05 * float(cell % 40u), -1.0 + 0.08 * float(cell / 40u));
    gl_Position = vec4(origin + position.xy * 0.04, position.z, 1.0);
    color = position * 0.5 + 0.5;
}

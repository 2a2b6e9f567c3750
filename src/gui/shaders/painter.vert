#version 450
// The GUI's vertices: positions in points, turned into clip space (y up, the top row of the
// target at the top) by a scale and an offset per frame.
layout(set = 0, binding = 0) uniform Screen {
    vec2 scale;
    vec2 offset;
} screen;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;
void main() {
    out_uv = uv;
    out_color = color;
    gl_Position = vec4(position * screen.scale + screen.offset, 0.0, 1.0);
}

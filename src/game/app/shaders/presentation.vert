#version 450
// One triangle over the whole viewport, from the vertex index alone: (-1, -1), (3, -1),
// (-1, 3). Clip space is y up, texture space y down: the frame's top-left texel lands on the
// viewport's top-left corner.
layout(location = 0) out vec2 out_uv;
void main() {
    const vec2 position = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
    out_uv = position * vec2(0.5, -0.5) + vec2(0.5, 0.5);
    gl_Position = vec4(position, 0.0, 1.0);
}

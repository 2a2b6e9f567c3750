#version 450
// Exercises the integer vertex formats: a palette index per instance (uint32) and a cell
// (uint32x2) per instance place one small square per instance.
layout(location = 0) in vec2 corner;
layout(location = 1) in uint palette_index;
layout(location = 2) in uvec2 cell;
layout(location = 0) out vec4 out_color;
void main() {
    const vec4 palette[4] = vec4[](vec4(1, 0, 0, 1), vec4(0, 1, 0, 1), vec4(0, 0, 1, 1),
                                   vec4(1, 1, 1, 1));
    // Cells of a 4 x 4 grid over clip space, row 0 at the top.
    vec2 origin = vec2(-1.0 + 0.5 * float(cell.x), 1.0 - 0.5 * float(cell.y + 1u));
    gl_Position = vec4(origin + corner * 0.5, 0.0, 1.0);
    out_color = palette[palette_index & 3u];
}

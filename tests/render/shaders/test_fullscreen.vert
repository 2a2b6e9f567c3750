#version 450
// The full-screen triangle; uv (0, 0) is the top-left of the target.
layout(location = 0) out vec2 uv;
void main() {
    const vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    vec2 p = corners[gl_VertexIndex];
    gl_Position = vec4(p, 0.0, 1.0);
    uv = p * vec2(0.5, -0.5) + 0.5;
}

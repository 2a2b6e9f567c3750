#version 450
// A corona: a camera-facing quad of constant screen size around the corona's centre, one
// instance per corona, six vertices (two triangles) per quad.

layout(set = 0, binding = 0) uniform CoronaCamera {
    mat4 view_projection;
    vec4 viewport;  // output width, height
} camera;

layout(location = 0) in vec3 position;         // render axes
layout(location = 1) in vec4 color_and_scale;  // faded colour, scale

layout(location = 0) out vec2 texture_coordinates;
layout(location = 1) out vec3 color;

const vec2 corners[6] = vec2[](vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(-0.5, 0.5),
                               vec2(-0.5, 0.5), vec2(0.5, -0.5), vec2(0.5, 0.5));

void main() {
    vec2 corner = corners[gl_VertexIndex];
    vec4 clip = camera.view_projection * vec4(position, 1.0);
    float aspect = camera.viewport.x / max(camera.viewport.y, 1.0);
    float scale = color_and_scale.w;
    // Offsets in clip space times w stay the same on screen at any distance: 0.8 x scale of
    // the viewport's width, square in pixels.
    clip.x += corner.x * 1.6 * scale * clip.w;
    clip.y += corner.y * 1.6 * aspect * scale * clip.w;
    gl_Position = clip;
    texture_coordinates = corner + vec2(0.5);
    color = color_and_scale.rgb;
}

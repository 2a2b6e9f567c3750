#version 450
// The classic brightness curve: rgb ^ gamma.x. The displayed picture is opaque: the scene's
// alpha only marks sky pixels for later passes, and must not reach a read-back frame.
layout(set = 0, binding = 0) uniform texture2D scene_texture;
layout(set = 0, binding = 1) uniform sampler scene_sampler;
layout(set = 0, binding = 2) uniform ClassicDisplay {
    vec4 gamma;
} display;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main() {
    vec4 c = textureLod(sampler2D(scene_texture, scene_sampler), uv, 0.0);
    color = vec4(pow(max(c.rgb, vec3(0.0)), vec3(display.gamma.x)), 1.0);
}

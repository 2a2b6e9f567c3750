#version 450
layout(constant_id = 0) const float lod = 0.0;
layout(set = 0, binding = 0) uniform texture2D color_texture;
layout(set = 0, binding = 1) uniform sampler color_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
void main() { out_color = textureLod(sampler2D(color_texture, color_sampler), uv, lod); }

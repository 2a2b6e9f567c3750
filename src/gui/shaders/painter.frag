#version 450
// Vertex colour times the texture, both with straight alpha.
layout(set = 1, binding = 0) uniform texture2D picture;
layout(set = 1, binding = 1) uniform sampler picture_sampler;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 out_color;
void main() { out_color = color * texture(sampler2D(picture, picture_sampler), uv); }

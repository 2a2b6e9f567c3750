#version 450
// The internal frame's texel, unchanged.
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1) uniform sampler frame_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
void main() { out_color = texture(sampler2D(frame, frame_sampler), uv); }

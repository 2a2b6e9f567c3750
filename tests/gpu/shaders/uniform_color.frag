#version 450
layout(set = 0, binding = 0) uniform Settings { vec4 color; } settings;
layout(location = 0) out vec4 out_color;
void main() { out_color = settings.color; }

#version 450
// The flash colour; the blend state adds it to the image scaled by its alpha.
layout(set = 0, binding = 0) uniform FlashUniform {
    vec4 color;
} flash;

layout(location = 0) out vec4 color;

void main() { color = flash.color; }

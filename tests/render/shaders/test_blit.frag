#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Copies an uploaded image texel for texel into a target of the same size.
layout(set = 0, binding = 0) uniform texture2D source;
layout(location = 0) out vec4 out_color;
void main() { out_color = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }

#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Writes an uploaded r32float image into the depth target, texel for texel.
layout(set = 0, binding = 0) uniform texture2D source;
void main() { gl_FragDepth = texelFetch(source, ivec2(gl_FragCoord.xy), 0).r; }

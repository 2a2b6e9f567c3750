#version 450
layout(constant_id = 0) const int slice = 0;
layout(set = 0, binding = 0) uniform texture3D volume;
layout(set = 0, binding = 1) uniform sampler volume_sampler;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = texelFetch(sampler3D(volume, volume_sampler), ivec3(ivec2(gl_FragCoord.xy), slice), 0);
}

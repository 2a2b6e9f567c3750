#version 450
// Red is the stored depth under the fragment.
layout(set = 0, binding = 0) uniform texture2D scene_depth;
layout(set = 0, binding = 1) uniform sampler depth_sampler;
layout(location = 0) out vec4 out_color;
void main() {
    float depth = texelFetch(sampler2D(scene_depth, depth_sampler), ivec2(gl_FragCoord.xy), 0).r;
    out_color = vec4(depth, 0.0, 0.0, 1.0);
}

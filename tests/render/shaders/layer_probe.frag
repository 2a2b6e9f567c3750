#version 450
// Pixel i of an N x 1 target compares probe i against a layer of a depth map array: (u, v) in
// xy, the layer in z, the reference depth in w. Red is the comparison result (1 lit, 0
// shadowed).
layout(set = 0, binding = 0) uniform texture2DArray layers;
layout(set = 0, binding = 1) uniform samplerShadow compare_sampler;
layout(set = 0, binding = 2) uniform Probes {
    vec4 probes[32];
};
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 probe = probes[int(gl_FragCoord.x)];
    float lit = texture(sampler2DArrayShadow(layers, compare_sampler), vec4(probe.xyz, probe.w));
    out_color = vec4(lit, 0.0, 0.0, 1.0);
}

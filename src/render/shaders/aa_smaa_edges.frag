#version 450
// SMAA colour edge detection: r marks an edge with the left neighbour, g with the one above.
// Local contrast adaptation drops an edge that a much stronger one nearby would mask.
layout(set = 0, binding = 0) uniform texture2D input_texture;
layout(set = 0, binding = 1) uniform sampler point_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_edges;

const float threshold = 0.1;
const float contrast_adaptation = 2.0;

vec2 texel;
vec3 fetch(vec2 offset) {
    return textureLod(sampler2D(input_texture, point_sampler), uv + offset * texel, 0.0).rgb;
}
float delta(vec3 a, vec3 b) {
    vec3 t = abs(a - b);
    return max(max(t.r, t.g), t.b);
}

void main() {
    texel = 1.0 / vec2(textureSize(sampler2D(input_texture, point_sampler), 0));
    vec3 c = fetch(vec2(0.0));
    vec3 left = fetch(vec2(-1.0, 0.0));
    vec3 top = fetch(vec2(0.0, -1.0));
    vec2 d = vec2(delta(c, left), delta(c, top));
    vec2 edges = step(vec2(threshold), d);
    if (edges.x + edges.y == 0.0) discard;

    float right = delta(c, fetch(vec2(1.0, 0.0)));
    float bottom = delta(c, fetch(vec2(0.0, 1.0)));
    float left_left = delta(left, fetch(vec2(-2.0, 0.0)));
    float top_top = delta(top, fetch(vec2(0.0, -2.0)));
    float largest = max(max(max(d.x, d.y), max(right, bottom)), max(left_left, top_top));
    edges *= step(vec2(largest), contrast_adaptation * d);
    out_edges = vec4(edges, 0.0, 0.0);
}

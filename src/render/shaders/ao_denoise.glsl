// XeGTAO's edge-aware denoiser over the raw or filtered visibility, shared by both passes.
// The including shader binds the visibility at 0 and the packed edges at 1.
layout(set = 0, binding = 0) uniform texture2D ao_input;
layout(set = 0, binding = 1) uniform texture2D edge_input;

ivec2 dims;

float ao_at(ivec2 p) { return texelFetch(ao_input, clamp_pixel(p, dims), 0).r; }
vec4 edges_at(ivec2 p) { return unpack_edges(texelFetch(edge_input, clamp_pixel(p, dims), 0).r); }

float denoise(ivec2 p, float centre_weight) {
    vec4 e = edges_at(p);  // left, right, top, bottom
    vec4 left = edges_at(p + ivec2(-1, 0));
    vec4 right = edges_at(p + ivec2(1, 0));
    vec4 top = edges_at(p + ivec2(0, -1));
    vec4 bottom = edges_at(p + ivec2(0, 1));
    e *= vec4(left.y, right.x, top.w, bottom.z);
    float edginess = clamp((1.5 - dot(e, vec4(1.0))) / 1.5, 0.0, 1.0) * 0.5;
    e = clamp(e + edginess, 0.0, 1.0);
    vec4 diagonal = 0.425 * vec4(e.x * left.z + e.z * top.x, e.z * top.y + e.y * right.z,
                                 e.x * left.w + e.w * bottom.x, e.y * right.w + e.w * bottom.y);
    float sum = ao_at(p) * centre_weight;
    sum += dot(vec4(ao_at(p + ivec2(-1, 0)), ao_at(p + ivec2(1, 0)), ao_at(p + ivec2(0, -1)),
                    ao_at(p + ivec2(0, 1))), e);
    sum += dot(vec4(ao_at(p + ivec2(-1, -1)), ao_at(p + ivec2(1, -1)),
                    ao_at(p + ivec2(-1, 1)), ao_at(p + ivec2(1, 1))), diagonal);
    float total = centre_weight + dot(e, vec4(1.0)) + dot(diagonal, vec4(1.0));
    return sum / max(total, 0.0001);
}


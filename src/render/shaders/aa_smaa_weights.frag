#version 450
// SMAA blend weights (1x, orthogonal patterns, 8 search steps): for each edge of the pixel,
// search both ways along the line, read the crossing edges at its ends and look up the
// coverage of the revectorised line in the area table.
layout(set = 0, binding = 0) uniform texture2D edges_texture;
layout(set = 0, binding = 1) uniform texture2D area_texture;
layout(set = 0, binding = 2) uniform texture2D search_texture;
layout(set = 0, binding = 3) uniform sampler linear_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_weights;

const float max_search_steps = 8.0;
const vec2 area_size = vec2(160.0, 560.0);
const float area_max_distance = 16.0;
const vec2 search_size = vec2(66.0, 33.0);
const vec2 search_packed_size = vec2(64.0, 16.0);

vec2 texel;

vec2 edges_at(vec2 at) { return textureLod(sampler2D(edges_texture, linear_sampler), at, 0.0).rg; }

// How far the last step of a search overshot, from the edges fetched where it stopped.
float search_length(vec2 e, float offset) {
    vec2 scale = search_size * vec2(0.5, -1.0) + vec2(-1.0, 1.0);
    vec2 bias = search_size * vec2(offset, 1.0) + vec2(0.5, -0.5);
    vec2 at = (scale * e + bias) / search_packed_size;
    return textureLod(sampler2D(search_texture, linear_sampler), at, 0.0).r;
}

float search_left(vec2 at, float end) {
    vec2 e = vec2(0.0, 1.0);
    while (at.x > end && e.g > 0.8281 && e.r == 0.0) {
        e = edges_at(at);
        at.x -= 2.0 * texel.x;
    }
    return at.x + texel.x * (-(255.0 / 127.0) * search_length(e, 0.0) + 3.25);
}

float search_right(vec2 at, float end) {
    vec2 e = vec2(0.0, 1.0);
    while (at.x < end && e.g > 0.8281 && e.r == 0.0) {
        e = edges_at(at);
        at.x += 2.0 * texel.x;
    }
    return at.x - texel.x * (-(255.0 / 127.0) * search_length(e, 0.5) + 3.25);
}

float search_up(vec2 at, float end) {
    vec2 e = vec2(1.0, 0.0);
    while (at.y > end && e.r > 0.8281 && e.g == 0.0) {
        e = edges_at(at);
        at.y -= 2.0 * texel.y;
    }
    return at.y + texel.y * (-(255.0 / 127.0) * search_length(e.gr, 0.0) + 3.25);
}

float search_down(vec2 at, float end) {
    vec2 e = vec2(1.0, 0.0);
    while (at.y < end && e.r > 0.8281 && e.g == 0.0) {
        e = edges_at(at);
        at.y += 2.0 * texel.y;
    }
    return at.y - texel.y * (-(255.0 / 127.0) * search_length(e.gr, 0.5) + 3.25);
}

// The table is addressed by the square roots of the distances to both ends and by the
// crossing edges found there (0, 0.25, 0.75 or 1, picking one of 5 x 5 blocks).
vec2 area(vec2 sqrt_distance, float e1, float e2) {
    vec2 at = area_max_distance * floor(4.0 * vec2(e1, e2) + 0.5) + sqrt_distance;
    at = (at + 0.5) / area_size;
    return textureLod(sampler2D(area_texture, linear_sampler), at, 0.0).rg;
}

// Halves round away from zero, whatever the driver's round() does with them.
vec2 rounded_distance(vec2 offset) { return floor(abs(offset) + 0.5); }

void main() {
    vec2 size = vec2(textureSize(sampler2D(edges_texture, linear_sampler), 0));
    texel = 1.0 / size;
    vec2 pixel = uv * size;
    vec4 offset0 = uv.xyxy + texel.xyxy * vec4(-0.25, -0.125, 1.25, -0.125);
    vec4 offset1 = uv.xyxy + texel.xyxy * vec4(-0.125, -0.25, -0.125, 1.25);
    vec4 offset2 = vec4(offset0.xz, offset1.yw)
                   + texel.xxyy * vec4(-2.0, 2.0, -2.0, 2.0) * max_search_steps;

    vec4 weights = vec4(0.0);
    vec2 e = textureLod(sampler2D(edges_texture, linear_sampler), uv, 0.0).rg;
    if (e.g > 0.0) {  // an edge on top
        vec3 coords;
        coords.x = search_left(offset0.xy, offset2.x);
        coords.y = offset1.y;
        float e1 = edges_at(coords.xy).r;
        coords.z = search_right(offset0.zw, offset2.y);
        vec2 d = rounded_distance(size.xx * vec2(coords.x, coords.z) - pixel.xx);
        float e2 = edges_at(coords.zy + vec2(texel.x, 0.0)).r;
        weights.rg = area(sqrt(d), e1, e2);
    }
    if (e.r > 0.0) {  // an edge on the left
        vec3 coords;
        coords.y = search_up(offset1.xy, offset2.z);
        coords.x = offset0.x;
        float e1 = edges_at(coords.xy).g;
        coords.z = search_down(offset1.zw, offset2.w);
        vec2 d = rounded_distance(size.yy * vec2(coords.y, coords.z) - pixel.yy);
        float e2 = edges_at(coords.xz + vec2(0.0, texel.y)).g;
        weights.ba = area(sqrt(d), e1, e2);
    }
    out_weights = weights;
}

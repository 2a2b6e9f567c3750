#version 450
// SMAA neighbourhood blending: each pixel mixes with the neighbour across its strongest edge
// by the weights of the previous pass.
layout(set = 0, binding = 0) uniform texture2D input_texture;
layout(set = 0, binding = 1) uniform texture2D weights_texture;
layout(set = 0, binding = 2) uniform sampler linear_sampler;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

vec4 color_at(vec2 at) { return textureLod(sampler2D(input_texture, linear_sampler), at, 0.0); }
vec4 weights_at(vec2 at) {
    return textureLod(sampler2D(weights_texture, linear_sampler), at, 0.0);
}

void main() {
    vec2 texel = 1.0 / vec2(textureSize(sampler2D(input_texture, linear_sampler), 0));
    vec4 here = weights_at(uv);
    vec4 a = vec4(weights_at(uv + vec2(texel.x, 0.0)).a, weights_at(uv + vec2(0.0, texel.y)).g,
                  here.b, here.r);
    if (dot(a, vec4(1.0)) < 0.00001) {
        out_color = color_at(uv);
        return;
    }
    vec4 blend_offset;
    vec2 weight;
    if (max(a.x, a.z) > max(a.y, a.w)) {
        blend_offset = vec4(a.x, 0.0, a.z, 0.0);
        weight = a.xz;
    } else {
        blend_offset = vec4(0.0, a.y, 0.0, a.w);
        weight = a.yw;
    }
    weight /= weight.x + weight.y;
    vec4 at = uv.xyxy + blend_offset * vec4(texel, -texel);
    out_color = weight.x * color_at(at.xy) + weight.y * color_at(at.zw);
}

#version 450
// The corona's texture tinted by its faded colour: display colour in the classic look, linear
// HDR colour (four times brighter) in the modern look.

layout(constant_id = 0) const int modern = 0;  // 1 in the modern look

layout(set = 1, binding = 0) uniform texture2D corona_texture;
layout(set = 1, binding = 1) uniform sampler corona_sampler;

layout(location = 0) in vec2 texture_coordinates;
layout(location = 1) in vec3 color;

layout(location = 0) out vec4 out_color;

vec3 srgb_to_linear(vec3 c) {
    vec3 low = c / 12.92;
    vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, lessThanEqual(c, vec3(0.04045)));
}

void main() {
    vec4 t = texture(sampler2D(corona_texture, corona_sampler), texture_coordinates);
    vec3 tinted = t.rgb * color;
    out_color = modern != 0 ? vec4(srgb_to_linear(tinted) * 4.0, t.a) : vec4(tinted, t.a);
}

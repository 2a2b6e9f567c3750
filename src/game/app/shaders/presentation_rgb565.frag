#version 450
// The internal frame as a 16-bit display shows it: 32 levels of red and blue, 64 of green,
// each value rounded to the nearest level (a tie to the even one).
layout(set = 0, binding = 0) uniform texture2D frame;
layout(set = 0, binding = 1) uniform sampler frame_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
void main() {
    const vec4 texel = texture(sampler2D(frame, frame_sampler), uv);
    const vec3 levels = vec3(31.0, 63.0, 31.0);
    out_color = vec4(roundEven(clamp(texel.rgb, 0.0, 1.0) * levels) / levels, texel.a);
}

#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// One dust mote: a soft speck lit by the sun through the window's aperture.
#include "sky_shaft_common.glsl"

layout(location = 0) in vec2 corner_uv;
layout(location = 1) in vec3 shadow_point;
layout(location = 2) in vec4 color_fade;
layout(location = 3) flat in vec3 aperture;
layout(location = 0) out vec4 out_color;

void main() {
    ivec2 size = textureSize(scene_depth, 0);
    ivec2 pixel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    if (gl_FragCoord.z > texelFetch(scene_depth, pixel, 0).r + 0.0005) discard;
    float rho = length(corner_uv * 2.0 - 1.0);
    float speck = exp2(-5.0 * rho * rho) * (1.0 - smoothstep(0.72, 1.0, rho));
    float brightness = speck * color_fade.a * sun_visibility(shadow_point) *
                       aperture_transmission(aperture.xy, aperture.z) * settings.dust.y;
    vec3 tint = color_fade.rgb * aperture_color(aperture.xy, aperture.z);
    out_color = vec4(volumetric_saturated_color(tint, settings.shaft.y) * brightness * 2.0, 0.0);
}

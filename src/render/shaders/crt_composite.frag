#version 450
#extension GL_GOOGLE_include_directive : require
#include "crt_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

// A 1024 x 768 monitor: slight curvature, halation, scanlines, an aperture grille, vignette.
void main() {
    vec2 c = 2.0 * uv - 1.0;
    vec2 curved = c * (1.0 + dot(c, c) * 0.0075) * 0.5 + 0.5;
    if (curved.x < 0.0 || curved.x > 1.0 || curved.y < 0.0 || curved.y > 1.0) {
        color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec3 base = source_at(curved).rgb;
    vec3 diffused = textureLod(sampler2D(crt_glow, crt_sampler), curved, 0.0).rgb;
    vec3 local = bright_signal(curved);
    vec3 halation = 0.08 * diffused + 0.45 * max(diffused - local, vec3(0.0));

    vec2 size = vec2(textureSize(sampler2D(crt_source, crt_sampler), 0));
    vec2 scale = max(size / vec2(1024.0, 768.0), vec2(1.0));
    vec2 raster = (gl_FragCoord.xy - 0.5) / scale;
    float scanline = 0.955 + 0.045 * cos(3.14159265 * raster.y);
    int column = int(mod(floor(raster.x), 3.0));
    vec3 mask = column == 0 ? vec3(1.06, 0.97, 0.97)
              : column == 1 ? vec3(0.97, 1.06, 0.97)
                            : vec3(0.97, 0.97, 1.06);
    float vignette = 1.0 - 0.06 * smoothstep(0.55, 1.0, max(abs(c.x), abs(c.y)));
    color = vec4(max((base + halation) * mask * scanline * vignette, vec3(0.0)), 1.0);
}

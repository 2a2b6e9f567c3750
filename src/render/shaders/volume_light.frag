#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The light scattered inside one volume along the eye ray up to the scene depth: closed form
// for the soft core and the authored sphere, a 32-step march through the shadow cube for a
// shadowed volume. Added onto the HDR scene, which is dimmed behind by the fog.
#include "volume_light_common.glsl"

layout(set = 0, binding = 0) uniform texture2D scene_depth;
layout(set = 0, binding = 2) uniform textureCubeArray shadow_cubes;
layout(set = 0, binding = 3) uniform samplerShadow shadow_sampler;

layout(location = 0) flat in vec4 position_radius;
layout(location = 1) flat in vec4 color_fog;
layout(location = 2) flat in vec4 profile;
layout(location = 0) out vec4 out_color;

float hash(vec3 cell) { return fract(sin(dot(cell, vec3(127.1, 311.7, 74.7))) * 43758.5453); }

float value_noise(vec3 p) {
    vec3 cell = floor(p);
    vec3 f = fract(p);
    vec3 w = f * f * (3.0 - 2.0 * f);
    float x00 = mix(hash(cell), hash(cell + vec3(1, 0, 0)), w.x);
    float x10 = mix(hash(cell + vec3(0, 1, 0)), hash(cell + vec3(1, 1, 0)), w.x);
    float x01 = mix(hash(cell + vec3(0, 0, 1)), hash(cell + vec3(1, 0, 1)), w.x);
    float x11 = mix(hash(cell + vec3(0, 1, 1)), hash(cell + vec3(1, 1, 1)), w.x);
    return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}

float dust(vec3 position, float time, vec4 haze) {
    vec3 d = normalize(vec3(3.2, -1.4, 2.2));
    vec3 q = (position + d * time * haze.w) / max(haze.x, 0.001);
    float n = 0.72 * value_noise(q) + 0.28 * value_noise(2.17 * q + vec3(19.0, 43.0, 71.0));
    return mix(1.0, 2.0 * n, haze.z);
}

float henyey_greenstein(float g, float cos_theta) {
    g = clamp(g, -0.95, 0.95);
    float den = max(1.0 + g * g - 2.0 * g * cos_theta, 0.0001);
    return (1.0 - g * g) / (12.5663706 * den * sqrt(den));
}

float transmittance(float extinction, float len) {
    return exp(-max(extinction, 0.0) * max(len, 0.0));
}

void main() {
    ivec2 size = textureSize(scene_depth, 0);
    ivec2 pixel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    float depth = texelFetch(scene_depth, pixel, 0).r;
    vec2 uv = (vec2(pixel) + 0.5) / vec2(size);
    vec4 world = settings.inverse_view_projection * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, depth, 1.0);
    vec3 camera = settings.camera_position.xyz;
    vec3 ray = world.xyz / world.w - camera;
    float l = length(ray);
    if (l <= 0.0001) discard;

    vec3 centre = position_radius.xyz;
    float r = position_radius.w;
    vec3 dir = ray / l;
    vec3 o = (camera - centre) / r;
    float end = l / r;
    float b = dot(dir, o);
    float c = dot(o, o) - 1.0;
    float disc = b * b - c;
    if (disc < 0.0) discard;
    float t0 = -b - sqrt(disc);
    float t1 = -b + sqrt(disc);
    if (t1 < 0.0 || t0 > end) discard;
    t0 = max(t0, 0.0);
    t1 = min(t1, end);

    float time = settings.projection.w;
    vec4 haze = settings.haze;
    float density = 0.0;
    if (profile.y > 0.5) {
        float s = (t1 - t0) / 32.0;
        float far = profile.z;
        float layer = profile.y - 1.0;
        float transmitted = 1.0;
        for (int i = 0; i < 32; ++i) {
            float t = t0 + (float(i) + 0.5) * s;
            vec3 p = o + dir * t;
            vec3 w = centre + p * r;
            float q = dot(p, p);
            float local = pow(max(1.0 - q, 0.0), 2.0) / (q + 0.0225);
            vec3 v = w - centre;
            float m = max(abs(v.x), max(abs(v.y), abs(v.z)));
            float visibility = 1.0;
            if (m > 1.0) {
                float reference = far / (far - 1.0) - far / ((far - 1.0) * m) - 0.002;
                visibility = texture(samplerCubeArrayShadow(shadow_cubes, shadow_sampler),
                                     vec4(v, layer), reference);
            }
            float h = dust(w, time, haze);
            float phase = 5.0 * henyey_greenstein(0.25, dot(normalize(w - centre), -dir));
            density += transmitted * local * phase * visibility * s * haze.y * h;
            transmitted *= transmittance(0.00025 * haze.y * h, s * r);
        }
    } else {
        if (profile.x > 0.5) {
            float p2 = max(dot(o, o) - b * b, 0.0);
            float sigma = sqrt(p2 + 0.0225);
            density = max((atan((t1 + b) / sigma) - atan((t0 + b) / sigma)) / sigma, 0.0);
        } else {
            float f0 = -(c * t0 + b * t0 * t0 + t0 * t0 * t0 / 3.0);
            float f1 = -(c * t1 + b * t1 * t1 + t1 * t1 * t1 / 3.0);
            density = max((f1 - f0) * 0.75, 0.0);
        }
        density *= haze.y * dust(centre + (o + dir * (t0 + t1) / 2.0) * r, time, haze);
    }
    out_color = vec4(color_fog.rgb * density, min(density * color_fog.a, 1.0));
}

// Every fragment function of the scene pipelines. A pipeline picks its entry with the
// specialisation constant `entry` (the numbers below, kept in step with scene.cpp); the
// including file defines MODERN for the modern look, which also reads the realtime lights.
#include "scene_camera.glsl"

layout(constant_id = 0) const float texture_lod_bias = -0.5;
layout(constant_id = 1) const int entry = 0;

const int ENTRY_MAIN = 0;                   // + 1 masked, + 2 unlit, + 4 blended
const int ENTRY_BACKDROP = 8;
const int ENTRY_MIRROR = 9;
const int ENTRY_MACRO = 10;
const int ENTRY_ATTACHMENT_LIGHT = 11;
const int ENTRY_DETAIL = 12;                // + layer 0..2

layout(set = 1, binding = 0) uniform texture2D color_texture;
layout(set = 1, binding = 1) uniform sampler color_sampler;
layout(set = 1, binding = 2) uniform texture2D lightmap_texture;
layout(set = 1, binding = 3) uniform sampler lightmap_sampler;
layout(set = 1, binding = 4) uniform texture2D macro_texture;
layout(set = 1, binding = 5) uniform sampler macro_sampler;
layout(set = 1, binding = 6) uniform texture2D detail_texture;
layout(set = 1, binding = 7) uniform sampler detail_sampler;

#ifdef MODERN
struct RealtimeLightmap {
    vec4 ambient;
    uvec4 light_range;  // x first light, y light count
};
struct RealtimeLight {
    vec4 position_radius;
    vec4 direction_outer;
    vec4 color;
    vec4 visibility;
    uvec4 effect;  // x effect code, y non-zero when the light subtracts
};
layout(set = 2, binding = 0, std430) readonly buffer Lightmaps { RealtimeLightmap realtime_lightmaps[]; };
layout(set = 2, binding = 1, std430) readonly buffer Lights { RealtimeLight realtime_lights[]; };
layout(set = 2, binding = 2) uniform texture2D visibility_texture;
layout(set = 2, binding = 3) uniform sampler visibility_sampler;
#endif

layout(location = 0) in vec2 texture_coordinates;
layout(location = 1) in vec2 lightmap_coordinates;
layout(location = 2) in float has_lightmap;
layout(location = 3) in vec4 vertex_color;
layout(location = 4) in vec3 world_position;
layout(location = 5) in vec3 world_normal;
layout(location = 6) flat in uint lighting_index;
layout(location = 7) in vec2 lighting_coordinates;
layout(location = 8) in vec4 environment_color;
layout(location = 9) in vec2 macro_texture_coordinates;
layout(location = 10) in vec2 detail_texture_coordinates;
layout(location = 11) flat in uvec2 attachment_flags;
layout(location = 12) in float eye_z;

layout(location = 0) out vec4 out_color;

bool environment() { return environment_color.r >= 0.0; }

// False when the fragment lies behind the view's clip plane and must be discarded.
bool clip_to_portal() { return !(dot(vec4(world_position, 1.0), camera.clip_plane) < 0.0); }

vec4 sample_color(vec2 uv) {
    return texture(sampler2D(color_texture, color_sampler), uv, texture_lod_bias);
}

float lit_alpha(vec4 c) { return environment() ? c.a * environment_color.a : c.a; }

vec3 vertex_light() { return environment() ? environment_color.rgb : vertex_color.rgb; }

vec4 apply_lightmap(vec4 c) {
    vec3 light = texture(sampler2D(lightmap_texture, lightmap_sampler), lightmap_coordinates).rgb * 2.0;
    return vec4(c.rgb * mix(vertex_light(), light, has_lightmap), lit_alpha(c));
}

// Surfaces with a macro layer take their light from the light layer drawn over them.
vec4 apply_classic_light(vec4 c) {
    if (attachment_flags.x != 0u) return c;
    return apply_lightmap(c);
}

vec4 apply_vertex_light(vec4 c) { return vec4(c.rgb * vertex_color.rgb, lit_alpha(c)); }

vec3 srgb_to_linear(vec3 c) {
    vec3 low = c / 12.92;
    vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, lessThanEqual(c, vec3(0.04045)));
}

float classic_distance_falloff(float x) {
    float v = sqrt(x + 0.0001);
    return min((1.0 + 2.0 * v * v * v - 3.0 * v * v) / v, 1.0);
}

#ifdef MODERN
vec4 apply_realtime_light_display(vec4 c) {
    if (environment()) return vec4(c.rgb * environment_color.rgb, c.a * environment_color.a);
    if (lighting_index == 0xFFFFFFFFu) return apply_vertex_light(c);
    RealtimeLightmap lightmap = realtime_lightmaps[lighting_index];
    vec3 illumination = lightmap.ambient.rgb;
    vec3 n = normalize(world_normal);
    uint first = lightmap.light_range.x;
    uint end = first + lightmap.light_range.y;
    float mask = texture(sampler2D(visibility_texture, visibility_sampler), lighting_coordinates).r;
    for (uint i = first; i < end; ++i) {
        RealtimeLight light = realtime_lights[i];
        vec3 offset = light.position_radius.xyz - world_position;
        float d2 = dot(offset, offset);
        float r = light.position_radius.w;
        float d = sqrt(d2);
        // The mask of every light sits in its own rectangle of the visibility atlas.
        float v = 2.0 * texture(sampler2D(visibility_texture, visibility_sampler),
                                lighting_coordinates * light.visibility.xy + light.visibility.zw).r;
        float strength = 0.0;
        uint code = light.effect.x;
        if (code == 13u) {
            if (d2 < r * r) strength = v * (1.0 - d / r);
        } else if (code == 14u) {
            float x = d / r;
            if (x >= 0.8 && x < 1.0) strength = v * (1.0 - 10.0 * abs(x - 0.9));
        } else if (code == 17u) {
            float p = offset.x * offset.x + offset.z * offset.z;
            if (p < r * r) strength = v * (1.0 - p / (r * r));
        } else if (code == 8u || code == 12u) {
            float outer = light.direction_outer.w;
            if (d2 < r * r && outer < 1.0 && d2 > 0.0) {
                vec3 toward = offset / d;
                float s = max(1.0 - min((1.0 - dot(toward, light.direction_outer.xyz)) / (1.0 - outer), 1.0), 0.0);
                strength = v * classic_distance_falloff(d2 / (r * r)) * abs(dot(toward, n)) * s * s;
            }
        } else if (code != 4u) {
            if (d2 < r * r && d2 > 0.0)
                strength = v * classic_distance_falloff(d2 / (r * r)) * abs(dot(offset / d, n));
        }
        vec3 contribution = min(light.color.rgb * strength, vec3(1.0));
        if (light.effect.y != 0u)
            illumination = max(illumination - contribution, vec3(0.0));
        else
            illumination += contribution;
    }
    return vec4(c.rgb * illumination * 2.0, c.a);
}

vec4 apply_modern_light(vec4 c) {
    if (attachment_flags.x != 0u) return vec4(srgb_to_linear(c.rgb), c.a);
    vec4 lit = apply_realtime_light_display(c);
    return vec4(srgb_to_linear(lit.rgb), lit.a);
}

vec4 apply_modern_vertex_light(vec4 c) {
    vec4 lit = apply_vertex_light(c);
    return vec4(srgb_to_linear(lit.rgb), lit.a);
}
#endif

vec4 apply_opacity(vec4 c) { return environment() ? c : c * vertex_color.a; }

vec4 preserve_environment_coverage(vec4 c) { return environment() ? vec4(c.rgb, 1.0) : c; }

float masked_alpha(float texture_alpha, float final_alpha) {
    return environment() ? final_alpha : texture_alpha;
}

vec4 light_surface(vec4 t, bool unlit) {
#ifdef MODERN
    return unlit ? apply_modern_vertex_light(t) : apply_modern_light(t);
#else
    return unlit ? apply_vertex_light(t) : apply_classic_light(t);
#endif
}

// The image of an auxiliary view, pasted where the surface lies on screen.
vec4 screen_sample() {
    return texture(sampler2D(color_texture, color_sampler),
                   gl_FragCoord.xy / vec2(textureSize(sampler2D(color_texture, color_sampler), 0)));
}

// A detail layer fades in as the eye approaches: mid grey (which the doubling blend leaves
// alone) far away, the detail texture close up.
vec4 detail_source(float threshold, float scale) {
    if (!(eye_z > 0.0 && eye_z < threshold)) discard;
    vec2 size = vec2(textureSize(sampler2D(detail_texture, detail_sampler), 0));
    vec3 detail = texture(sampler2D(detail_texture, detail_sampler),
                          detail_texture_coordinates * scale / size, texture_lod_bias).rgb;
    float a = clamp(roundEven((threshold / eye_z - 1.0) * 100.0), 0.0, 255.0) / 255.0;
    return vec4(a * detail + (1.0 - a) * (128.0 / 255.0), 1.0);
}

void main() {
    if (entry == ENTRY_BACKDROP) {
        // Alpha 0 marks sky pixels, which the modern composite keeps out of ambient occlusion.
        out_color = vec4(screen_sample().rgb, 0.0);
        return;
    }
    if (!clip_to_portal()) discard;
    if (entry < ENTRY_BACKDROP) {
        bool masked = (entry & 1) != 0;
        bool unlit = (entry & 2) != 0;
        bool blended = (entry & 4) != 0;
        vec4 t = sample_color(texture_coordinates);
        vec4 lit = light_surface(t, unlit);
        vec4 result;
        if (blended) {
            result = apply_opacity(lit);
#ifdef MODERN
            result = clamp(result, 0.0, 1.0);
#endif
        } else {
            result = preserve_environment_coverage(lit);
        }
        if (masked && masked_alpha(t.a, result.a) < 0.5) discard;
        out_color = result;
    } else if (entry == ENTRY_MIRROR) {
        vec4 s = screen_sample();
#ifdef MODERN
        if (attachment_flags.x != 0u) {
            out_color = s;
        } else if (attachment_flags.y != 0u) {
            vec4 light = apply_realtime_light_display(vec4(0.5, 0.5, 0.5, 1.0));
            out_color = vec4(s.rgb * light.rgb * 2.0, s.a);
        } else {
            out_color = s;
        }
#else
        out_color = (attachment_flags.x != 0u || attachment_flags.y != 0u) ? apply_classic_light(s) : s;
#endif
    } else if (entry == ENTRY_MACRO) {
        vec2 size = vec2(textureSize(sampler2D(macro_texture, macro_sampler), 0));
        out_color = texture(sampler2D(macro_texture, macro_sampler), macro_texture_coordinates / size,
                            texture_lod_bias);
    } else if (entry == ENTRY_ATTACHMENT_LIGHT) {
#ifdef MODERN
        out_color = apply_realtime_light_display(vec4(0.5, 0.5, 0.5, 1.0));
#else
        vec3 light = texture(sampler2D(lightmap_texture, lightmap_sampler), lightmap_coordinates).rgb;
        out_color = vec4(mix(vertex_light() * 0.5, light, has_lightmap), 1.0);
#endif
    } else {
        int layer = entry - ENTRY_DETAIL;
        float factor = 0.23679848;
        if (layer == 0) out_color = detail_source(380.0, 1.0);
        else if (layer == 1) out_color = detail_source(380.0 * factor, 4.223);
        else out_color = detail_source(380.0 * factor * factor, 4.223 * 4.223);
    }
}

// What the window light and the dust motes share: the slice's settings, the scene depth, the
// slice's sun shadow layer and the window apertures.
layout(set = 0, binding = 0) uniform texture2D scene_depth;
layout(set = 0, binding = 1) uniform texture2D sun_shadow;
layout(set = 0, binding = 2) uniform samplerShadow shadow_sampler;
layout(set = 0, binding = 3) uniform ShadowSettings {
    mat4 light_view_projection;
    mat4 view_projection;
    mat4 inverse_view_projection;
    vec4 camera_position;           // w: time in seconds
    vec4 direction_density;
    vec4 distance_intensity_pixel;  // shadow radius, intensity, 1 / width, 1 / height
    vec4 haze;
    vec4 dust;   // mote radius, brightness, drift
    vec4 shaft;  // anisotropy, saturation, window strength
} settings;
layout(set = 0, binding = 4) uniform texture2DArray aperture_masks;
layout(set = 0, binding = 5) uniform sampler aperture_sampler;

// The shafts' length: half the shadow radius, at most 1500.
float shaft_extent() { return min(0.5 * settings.distance_intensity_pixel.x, 1500.0); }

float volumetric_hash(vec3 cell) {
    return fract(sin(dot(cell, vec3(127.1, 311.7, 74.7))) * 43758.5453);
}

vec3 volumetric_saturated_color(vec3 rgb, float s) {
    float grey = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    return max(mix(vec3(grey), rgb, s), vec3(0.0));
}

vec4 aperture_sample(vec2 uv, float layer) {
    return textureLod(sampler2DArray(aperture_masks, aperture_sampler),
                      vec3(uv, floor(layer + 0.5)), 0.0);
}
float aperture_transmission(vec2 uv, float layer) { return aperture_sample(uv, layer).a; }
vec3 aperture_color(vec2 uv, float layer) { return aperture_sample(uv, layer).rgb; }

// The sun's light at `p` from this slice's shadow layer; 0 outside the layer.
float sun_visibility_at(vec3 p, vec2 texel_offset) {
    vec4 clip = settings.light_view_projection * vec4(p, 1.0);
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, -ndc.y * 0.5 + 0.5) + texel_offset;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z < 0.0 ||
        ndc.z > 1.0)
        return 0.0;
    return textureLod(sampler2DShadow(sun_shadow, shadow_sampler), vec3(uv, ndc.z - 0.001), 0.0);
}
float sun_visibility(vec3 p) { return sun_visibility_at(p, vec2(0.0)); }

// Prism coordinates of `p` in the portal (a, ab, ac) along d: barycentric x, y and distance z.
vec3 prism_coordinates(vec3 v, vec3 ab, vec3 ac, vec3 d, float inverse_det) {
    return vec3(dot(v, cross(ac, d)), dot(ab, cross(v, d)), dot(ab, cross(ac, v))) * inverse_det;
}

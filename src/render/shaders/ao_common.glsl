// Shared by the ambient-occlusion shaders: the settings record and view reconstruction.
// The including shader defines AO_SETTINGS_BINDING first.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 0, binding = AO_SETTINGS_BINDING) uniform AoSettings {
    uvec2 viewport_size;
    vec2 inverse_viewport;
    vec2 near_far;
    vec2 tan_half_fov;
    float effect_radius;
    float visibility_scale;  // visibility is stored divided by this, so values above 1 fit
    uint depth_mip_count;
    uint padding;
} settings;

ivec2 clamp_pixel(ivec2 p, ivec2 dims) { return clamp(p, ivec2(0), dims - 1); }

// The positive view distance of a 0..1 depth-buffer value.
float linear_depth(float z) {
    float n = max(settings.near_far.x, 0.0001);
    float f = max(settings.near_far.y, n + 0.0001);
    return n * f / max(f - z * (f - n), 0.0001);
}

// The view-space point under pixel p at distance d: x right, y up, z away from the eye.
vec3 view_position(vec2 p, float d) {
    vec2 u = (p + 0.5) * settings.inverse_viewport;
    return vec3((2.0 * u.x - 1.0) * d * settings.tan_half_fov.x,
                (1.0 - 2.0 * u.y) * d * settings.tan_half_fov.y, d);
}

// Edge values (left, right, top, bottom) come packed two bits each into one 8-bit texel.
vec4 unpack_edges(float packed) {
    uint u = uint(packed * 255.5);
    return vec4(uvec4(u >> 6, u >> 4, u >> 2, u) & 3u) / 3.0;
}

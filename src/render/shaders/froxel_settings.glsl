// The fog volume's uniform, shared by the march and the composite.
layout(set = 0, binding = 0) uniform FroxelSettings {
    mat4 inverse_view_projection;
    mat4 light_view_projections[4];
    vec4 camera_position_time;
    uvec4 volume_size_portals;  // columns, rows, slices, visible portals
    vec4 distance_density;      // near, fog distance, haze density, scattering intensity
    vec4 haze;                  // noise cell size, density, noise amount, drift speed
    vec4 shaft;                 // anisotropy, saturation
} settings;

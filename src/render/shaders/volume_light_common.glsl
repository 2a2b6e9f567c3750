// The camera uniform of the light volumes, written once per frame.
layout(set = 0, binding = 1) uniform VolumetricSettings {
    mat4 view_projection;
    mat4 inverse_view_projection;
    vec4 camera_position;  // w: view mode
    vec4 camera_forward;
    vec4 projection;  // aspect x tan(fov / 2), tan(fov / 2), near, time in seconds
    vec4 haze;        // noise cell size, density scale, amount of noise, drift speed
} settings;

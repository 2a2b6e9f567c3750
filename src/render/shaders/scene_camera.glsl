// The camera uniform of every view: group 0 of the scene pipelines.
layout(set = 0, binding = 0, std140) uniform CameraBlock {
    mat4 view_projection;
    mat4 world_to_view;
    vec4 camera_position;
    vec4 auto_uv;     // x: the renderer's clock in 64ths of a second
    vec4 clip_plane;  // fragments with (position, 1) . plane < 0 are cut; all zero cuts nothing
} camera;

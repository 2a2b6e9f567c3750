#version 450
#extension GL_GOOGLE_include_directive : require
// The vertex stage of every scene pipeline: one Vertex record per vertex.
#include "scene_camera.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 in_texture_coordinates;
layout(location = 2) in vec4 texture_pan_speeds;
layout(location = 3) in vec2 in_lightmap_coordinates;
layout(location = 4) in float in_has_lightmap;
layout(location = 5) in vec4 in_vertex_color;
layout(location = 6) in vec3 normal;
layout(location = 7) in float environment_map;
layout(location = 8) in vec2 in_lighting_coordinates;
layout(location = 9) in uint in_lighting_index;
layout(location = 10) in vec2 uv_effect_scale;
layout(location = 11) in vec3 node_plane_normal;
layout(location = 12) in vec2 in_macro_texture_coordinates;
layout(location = 13) in vec2 in_detail_texture_coordinates;
layout(location = 14) in uvec2 in_attachment_flags;

layout(location = 0) out vec2 texture_coordinates;
layout(location = 1) out vec2 lightmap_coordinates;
layout(location = 2) out float has_lightmap;
layout(location = 3) out vec4 vertex_color;
layout(location = 4) out vec3 world_position;
layout(location = 5) out vec3 world_normal;
layout(location = 6) flat out uint lighting_index;
layout(location = 7) out vec2 lighting_coordinates;
layout(location = 8) out vec4 environment_color;
layout(location = 9) out vec2 macro_texture_coordinates;
layout(location = 10) out vec2 detail_texture_coordinates;
layout(location = 11) flat out uvec2 attachment_flags;
layout(location = 12) out float eye_z;

vec3 safe_normalize(vec3 v) { return v * inversesqrt(max(dot(v, v), 0.00000001)); }

void main() {
    gl_Position = camera.view_projection * vec4(position, 1.0);
    // A negative red channel tells every fragment function "no environment mapping".
    environment_color = vec4(-1.0);
    vec2 uv = in_texture_coordinates;
    if (environment_map > 0.5) {
        vec3 incident = safe_normalize(position - camera.camera_position.xyz);
        vec3 reflection = reflect(incident, safe_normalize(normal));
        vec3 r = mat3(camera.world_to_view) * reflection;
        uv = (r.xy + vec2(1.0)) * 0.5 * uv_effect_scale.x;
        float e = pow(max(r.z, 0.0), 0.25);
        environment_color = vec4(e, e, e, 0.0);
    } else {
        // Each face pans at its own speed; the node plane tells which one the eye sees.
        bool front = dot(camera.camera_position.xyz - position, node_plane_normal) > 0.0;
        uv += (front ? texture_pan_speeds.zw : texture_pan_speeds.xy) * camera.auto_uv.x;
        if (uv_effect_scale != vec2(0.0)) {
            float t = camera.auto_uv.x / 64.0;
            vec2 offset = vec2(8.0 * sin(t) + 4.0 * cos(2.3 * t), 8.0 * cos(t) + 4.0 * sin(2.3 * t));
            uv += uv_effect_scale * offset;
        }
    }
    texture_coordinates = uv;
    lightmap_coordinates = in_lightmap_coordinates;
    has_lightmap = in_has_lightmap;
    vertex_color = in_vertex_color;
    world_position = position;
    world_normal = normal;
    lighting_index = in_lighting_index;
    lighting_coordinates = in_lighting_coordinates;
    macro_texture_coordinates = in_macro_texture_coordinates;
    detail_texture_coordinates = in_detail_texture_coordinates;
    attachment_flags = in_attachment_flags;
    eye_z = -(camera.world_to_view * vec4(position, 1.0)).z;
}

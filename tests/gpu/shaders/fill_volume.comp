#version 450
// Writes (x / width, y / height, z / depth, scale) into every texel of a 3-D texture; the scale
// comes from a read-only storage buffer.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0, rgba16f) writeonly uniform image3D volume;
layout(set = 0, binding = 1) readonly buffer Scale { float value; } scale;
void main() {
    ivec3 size = imageSize(volume);
    ivec3 p = ivec3(gl_GlobalInvocationID.xy, 0);
    if (p.x >= size.x || p.y >= size.y) return;
    for (p.z = 0; p.z < size.z; ++p.z)
        imageStore(volume, p, vec4(vec3(p) / vec3(size), scale.value));
}

#version 450
// Reads the volume that an earlier dispatch wrote and stores twice its value in another one.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform texture3D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;
layout(set = 0, binding = 2, rgba16f) writeonly uniform image3D destination;
void main() {
    ivec3 size = imageSize(destination);
    ivec3 p = ivec3(gl_GlobalInvocationID.xy, 0);
    if (p.x >= size.x || p.y >= size.y) return;
    for (p.z = 0; p.z < size.z; ++p.z)
        imageStore(destination, p, 2.0 * texelFetch(sampler3D(source, source_sampler), p, 0));
}

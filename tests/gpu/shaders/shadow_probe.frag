#version 450
// Pixel i of an 8 x 1 target runs comparison probe i: 0 to 3 against the layers of a depth
// array, 4 to 7 against faces of a depth cube array. Red is the comparison result.
layout(set = 0, binding = 0) uniform texture2DArray depth_layers;
layout(set = 0, binding = 1) uniform textureCubeArray depth_cubes;
layout(set = 0, binding = 2) uniform samplerShadow compare_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
void main() {
    int probe = int(gl_FragCoord.x);
    float result = 0.0;
    if (probe == 0) result = texture(sampler2DArrayShadow(depth_layers, compare_sampler), vec4(0.5, 0.5, 0.0, 0.5));
    if (probe == 1) result = texture(sampler2DArrayShadow(depth_layers, compare_sampler), vec4(0.5, 0.5, 1.0, 0.5));
    if (probe == 2) result = texture(sampler2DArrayShadow(depth_layers, compare_sampler), vec4(0.5, 0.5, 1.0, 0.8));
    if (probe == 3) result = texture(sampler2DArrayShadow(depth_layers, compare_sampler), vec4(0.5, 0.5, 0.0, 0.2));
    // Cube 1, face +X (layer 6) is 0.25; face -Y (layer 9) is 0.75; cube 0 is all 1.0.
    if (probe == 4) result = texture(samplerCubeArrayShadow(depth_cubes, compare_sampler), vec4(1.0, 0.0, 0.0, 1.0), 0.5);
    if (probe == 5) result = texture(samplerCubeArrayShadow(depth_cubes, compare_sampler), vec4(0.0, -1.0, 0.0, 1.0), 0.5);
    if (probe == 6) result = texture(samplerCubeArrayShadow(depth_cubes, compare_sampler), vec4(1.0, 0.0, 0.0, 0.0), 0.5);
    if (probe == 7) result = texture(samplerCubeArrayShadow(depth_cubes, compare_sampler), vec4(0.0, -1.0, 0.0, 1.0), 0.9);
    out_color = vec4(result, 0.0, 0.0, 1.0);
}

/*
 * Checks the geometry helpers directly on hand-built lists. Vertex normals are sums of unit face
 * normals, and animation normals are computed per frame over a vertex list cut into fixed-size
 * frames. Triangles are re-posed by looking up positions and normals through vertex triples,
 * keeping each corner's uv and the triangle's flags.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/geometry.h"

namespace quorvel::mesh {
namespace {

TEST(VertexNormals, AddsUnitFaceNormalsWithoutAreaWeighting) {
    // A large triangle in the xy plane and a tiny one in the xz plane share vertex 0: both
    // count the same, so vertex 0 points halfway between +z and -y.
    const std::vector<glm::vec3> positions = {
        {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0.01f, 0, 0}, {0, 0, 0.01f}, {5, 5, 5}, {1, 1, 1}};
    // The last triple repeats vertex 5, so its cross product is zero.
    const std::vector<VertexTriple> triangles = {{0, 1, 2}, {0, 3, 4}, {5, 5, 6}};
    const auto normals = vertex_normals(positions, triangles);
    ASSERT_EQ(normals.size(), positions.size());
    // Vertex 0 gets (0, 0, 1) from the large face and (0, -1, 0) from the tiny one; their sum
    // normalised is (0, -h, h) with h = 1/√2.
    const float h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(normals[0].y, -h, 1e-6f);
    EXPECT_NEAR(normals[0].z, h, 1e-6f);
    EXPECT_EQ(normals[1], glm::vec3(0, 0, 1));
    EXPECT_EQ(normals[3], glm::vec3(0, -1, 0));
    // A degenerate face adds nothing; its vertices keep zero normals.
    EXPECT_EQ(normals[5], glm::vec3(0.0f));
    EXPECT_EQ(normals[6], glm::vec3(0.0f));
}

TEST(VertexNormals, AnimationNormalsIgnoreAPartialLastFrame) {
    const std::vector<glm::vec3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0},
                                             {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    const std::vector<VertexTriple> triangles = {{0, 1, 2}};
    // Seven vertices hold only two whole frames of three, so asking for five frames yields six
    // normals and the seventh vertex is left out.
    const auto normals = animation_normals(vertices, triangles, 3, 5);
    ASSERT_EQ(normals.size(), 6u);
    EXPECT_EQ(normals[0], glm::vec3(0, 0, 1));
    EXPECT_EQ(normals[3], glm::vec3(0, 0, -1));  // the second frame is wound the other way
    // Zero frames, or a frame size of zero, gives no normals at all.
    EXPECT_TRUE(animation_normals(vertices, triangles, 3, 0).empty());
    EXPECT_TRUE(animation_normals(vertices, triangles, 0, 2).empty());
    EXPECT_EQ(animation_normals(vertices, triangles, 3, 1).size(), 3u);
}

TEST(SampleTriangles, ReposesCornersAndChecksIndices) {
    MeshTriangle t;
    t.corners[0].uv = {0.5f, 0.25f};
    t.poly_flags = 9;
    const std::vector<MeshTriangle> triangles = {t};
    const std::vector<glm::vec3> vertices = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const std::vector<glm::vec3> normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    // Triple (2, 1, 0) makes corner 0 read vertex 2 and normal 2.
    const std::vector<VertexTriple> ok = {{2, 1, 0}};
    const auto posed = sample_triangles(triangles, ok, vertices, normals);
    ASSERT_TRUE(posed);
    EXPECT_EQ(posed->at(0).corners[0].position, glm::vec3(3, 0, 0));
    EXPECT_EQ(posed->at(0).corners[0].normal, glm::vec3(1, 0, 0));
    EXPECT_EQ(posed->at(0).corners[0].uv, glm::vec2(0.5f, 0.25f));
    EXPECT_EQ(posed->at(0).poly_flags, 9u);

    // With only two normals, index 2 passes the vertex check but fails the normal check.
    const std::vector<glm::vec3> two_normals(normals.begin(), normals.begin() + 2);
    struct Case {
        std::vector<VertexTriple> triples;
        const std::vector<glm::vec3>* normals;
        std::string message;
    };
    const Case cases[] = {
        {{}, &normals, "mesh animation face index 0 is outside 0..1"},
        {{{0, 3, 1}}, &normals, "mesh animation vertex index 3 is outside 0..3"},
        {{{0, 1, 2}}, &two_normals, "mesh animation normal index 2 is outside 0..2"},
    };
    for (const auto& c : cases) {
        const auto bad = sample_triangles(triangles, c.triples, vertices, *c.normals);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().message(), c.message);
    }
}

}  // namespace
}  // namespace quorvel::mesh

#include "render/renderer/views.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "render/camera.h"
#include "render/renderer/batch.h"

namespace quorvel::render {
namespace {

// Vertices at the given render-axes positions, and triangles (three indices, a surface).
struct Triangles {
    scene::RenderScene scene;
    std::vector<Vertex> vertices;

    std::uint32_t vertex(glm::vec3 p) {
        Vertex v;
        v.position = p;
        vertices.push_back(v);
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::size_t surface) {
        scene.mesh.indices.insert(scene.mesh.indices.end(), {a, b, c});
        scene.mesh.triangle_surfaces.push_back(surface);
    }
};

TEST(MirrorPlane, FirstUsableTriangleGivesThePlaneAndEveryVertexTheBox) {
    Triangles t;
    const auto a = t.vertex({0, 0, 0}), b = t.vertex({1, 0, 0}), c = t.vertex({0, 1, 0});
    const auto far = t.vertex({5, 5, 9}), tilted = t.vertex({0, 0, 3});
    t.triangle(a, b, c, 0);           // surface 0: one flat triangle
    t.triangle(far, far, far, 1);     // surface 1: degenerate first,
    t.triangle(a, 99, c, 1);          // one with a vertex that does not exist,
    t.triangle(a, b, tilted, 1);      // then a usable one in another plane
    t.triangle(far, far, far, 2);     // surface 2: degenerate only

    const auto flat = mirror_plane(t.scene, t.vertices, 0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->normal, glm::vec3(0, 0, 1));

    const auto plane = mirror_plane(t.scene, t.vertices, 1);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->point, glm::vec3(0, 0, 0));
    EXPECT_NEAR(glm::dot(plane->normal, glm::vec3(0, -1, 0)), 1.0f, 1e-6f);
    // The box takes the degenerate triangle's vertex too, and skips the missing one.
    const auto box = surface_bounds(t.scene, t.vertices, 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min, glm::vec3(0, 0, 0));
    EXPECT_EQ(box->max, glm::vec3(5, 5, 9));

    EXPECT_FALSE(mirror_plane(t.scene, t.vertices, 2));
    EXPECT_TRUE(surface_bounds(t.scene, t.vertices, 2));
    EXPECT_FALSE(mirror_plane(t.scene, t.vertices, 7));
    EXPECT_FALSE(surface_bounds(t.scene, t.vertices, 7));

    // Triangles past the per-triangle surface list do not count.
    t.scene.mesh.triangle_surfaces.resize(1);
    EXPECT_FALSE(surface_bounds(t.scene, t.vertices, 1));
}

TEST(SurfaceHit, RaysMeetTheBoxedPlaneAheadOnly) {
    // A unit square at z = -10 facing the origin.
    const SurfacePlane plane{{0, 0, -10}, {0, 0, 1}};
    const SurfaceBox box{{-1, -1, -10}, {1, 1, -10}};
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        std::optional<float> t;
    };
    const Case cases[] = {
        {"straight ahead", {0, 0, 0}, {0, 0, -1}, 10.0f},
        {"from behind the plane, away", {0, 0, -20}, {0, 0, -1}, std::nullopt},
        {"looking back", {0, 0, 0}, {0, 0, 1}, std::nullopt},
        {"along the plane", {0, 0, -10}, {1, 0, 0}, std::nullopt},
        {"inside the half-unit margin", {1.4f, 0, 0}, {0, 0, -1}, 10.0f},
        {"beside the box", {1.6f, 0, 0}, {0, 0, -1}, std::nullopt},
        {"on the plane itself", {0, 0, -10.0005f}, {0, 0, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(surface_hit(plane, box, c.origin, c.direction), c.t);
    }
}

TEST(ClipPlanes, MirrorKeepsTheEyesSide) {
    const SurfacePlane plane{{0, 0, -10}, {0, 0, -1}};  // normal facing away from the eye
    const glm::vec4 clip = mirror_clip_plane(plane, {0, 0, 0});
    const auto kept = [&](glm::vec3 p) { return glm::dot(glm::vec4{p, 1.0f}, clip) >= 0.0f; };
    EXPECT_TRUE(kept({0, 0, -5}));
    EXPECT_TRUE(kept({0, 0, -10}));
    EXPECT_FALSE(kept({0, 0, -15}));
    // The same plane seen from its other side keeps that side.
    EXPECT_TRUE(glm::dot(glm::vec4{0, 0, -15, 1}, mirror_clip_plane(plane, {0, 0, -20})) > 0);
}

TEST(ClipPlanes, WarpKeepsWhatLiesBeyondTheDestination) {
    // The portal is the plane x = 300 of the played game; the destination lies 10000 units
    // along +Y and is turned half a turn about Z.
    const scene::WarpCoordinates source{{300, 0, 100}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const scene::WarpCoordinates destination{{300, 10000, 100}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    const SurfacePlane plane{scene::to_render_axes({300, 0, 100}),
                             scene::to_render_axes({-1, 0, 0})};
    const DerivedView eye{scene::to_render_axes({0, 0, 100}), {0, 0, -1}, {0, 1, 0},
                          glm::mat4{1.0f}};
    const DerivedView through = warp_view(eye, source, destination);
    // The eye 300 units before the portal lands 300 units before the turned destination.
    EXPECT_NEAR(glm::distance(to_game_axes(through.position), glm::vec3(600, 10000, 100)), 0.0f,
                1e-3f);
    const glm::vec4 clip = warp_clip_plane(plane, source, destination, through.position);
    const auto kept = [&](glm::vec3 game) {
        return glm::dot(glm::vec4{scene::to_render_axes(game), 1.0f}, clip) >= 0.0f;
    };
    EXPECT_FALSE(kept({450, 10000, 100}));  // between the carried eye and the destination
    EXPECT_TRUE(kept({100, 10000, 100}));   // beyond it
}

TEST(WarpPortalSide, OpenTowardsTheSideAwayFromTheZone) {
    // Node plane x = 300 of the played game, normal +X.
    const glm::vec4 node_plane{1, 0, 0, 300};
    struct Case {
        bool zone_behind;
        float x;
        bool open;
    };
    const Case cases[] = {
        {true, 400, true},  {true, 300, true},   {true, 200, false},
        {false, 200, true}, {false, 300, false}, {false, 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zone_behind << " " << c.x);
        EXPECT_EQ(on_open_side(node_plane, c.zone_behind, scene::to_render_axes({c.x, 0, 0})),
                  c.open);
    }
}

TEST(MirrorGeometries, FlaggedSurfacesWithBindingsInSurfaceOrder) {
    const std::vector<scene::SurfaceMaterial> materials{
        {.mirrored = true},
        {},
        {.two_sided = true, .no_smooth = true, .mirrored = true},
        {.mirrored = true},
    };
    // Surface 3 has no binding: the binding list is shorter.
    const std::vector<std::size_t> bindings{4, 5, 6};
    const auto got = mirror_geometries({true, false, true, true}, bindings, materials);
    const std::vector<MirrorGeometry> expected{
        {.surface = 0, .binding = 4, .two_sided = 0, .no_smooth = 0},
        {.surface = 2, .binding = 6, .two_sided = 1, .no_smooth = 1},
    };
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace quorvel::render

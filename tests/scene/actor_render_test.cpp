/*
 * Checks how LoadedScene::load turns level actors into render data: which draw types produce
 * geometry or diagnostics, sprite quads sized from their texture, hidden actors collapsed with
 * their real corners kept, corona radii, brush geometry under rotation and mirroring, and actor
 * materials and blending. Each test builds textures, brush models and actors into the ActorRender
 * fixture, calls load() once, then looks actors up by name in the loaded scene. index() and
 * actor() read the loaded scene, so they need load() to have run. The corona checks rely on
 * coronas following the order in which add() was called.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "scene/actor/corona.h"
#include "scene/loader/loaded_scene.h"
#include "support/env_guard.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

using support::PropertyWriter;

// Actors added to the fixture's level, loaded, and found again by name.
class ActorRender : public ::testing::Test {
protected:
    // The body runs after fixture and m_env are built, so the fixture's settings path already
    // exists, and every later load in the test reads settings from it.
    ActorRender() { m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string()); }

    // Adds an actor of an Engine class to the level.
    void add(std::string_view class_name, std::string name,
             const std::function<void(PropertyWriter&)>& properties) {
        // Actors are appended in call order, so the level lists them in the order the test adds
        // them.
        fixture.level.actors.push_back(fixture.actor(class_name, std::move(name), properties));
    }
    const LoadedScene& load() {
        // Writes the fixture out and loads the result. On failure the error message is reported
        // and an exception ends the test, so later code never dereferences an empty result.
        auto loaded = LoadedScene::load(fixture.write());
        EXPECT_TRUE(loaded) << loaded.error().message();
        if (!loaded) throw std::runtime_error{"load failed"};
        // The scene is kept in m_scene so the returned reference and later index() and actor()
        // lookups stay valid. A second load replaces it, which invalidates earlier references.
        m_scene.emplace(std::move(*loaded));
        return *m_scene;
    }
    // Returns the first actor whose name matches. A missing name records a test failure and
    // returns 0, so the test carries on with actor 0 rather than stopping. m_scene is read without
    // a check, so load() must have run.
    std::size_t index(const std::string& name) const {
        for (std::size_t i = 0; i < m_scene->actors.size(); ++i)
            if (m_scene->actors[i].name == name) return i;
        ADD_FAILURE() << "no actor " << name;
        return 0;
    }
    const SceneActor& actor(const std::string& name) const { return m_scene->actors[index(name)]; }
    // A brush model with one polygon per vertex list, in the map package; returns the model.
    std::int32_t brush(const std::vector<std::vector<glm::vec3>>& polygons) {
        // Each vertex list becomes one polygon, in the same order.
        support::PolysSpec polys;
        for (const auto& vertices : polygons) {
            support::PolygonSpec polygon;
            polygon.vertices = vertices;
            polys.polygons.push_back(polygon);
        }
        // Names use the current m_brushes, which only goes up once the model is named. The polys
        // and model of one call therefore share a number, and each call gets new names.
        const auto polys_ref = fixture.map.polys(polys, "BrushPolys" + std::to_string(m_brushes));
        support::ModelSpec model;
        model.polys = polys_ref;
        return fixture.map.model(model, "Brush" + std::to_string(m_brushes++));
    }

    // Scene builder that tests fill before load(); its write() produces what load() reads.
    support::SceneFixture fixture;

private:
    support::EnvGuard m_env;
    // Empty until load() runs.
    std::optional<LoadedScene> m_scene;
    // Counter for brush() names, starting at 0.
    int m_brushes = 0;
};

// DrawType 5 is reported as not rendered as a mesh, while 8 gets neither a diagnostic nor
// geometry. A brush draw type without a brush is reported, but a mesh draw type without a mesh
// stays silent.
TEST_F(ActorRender, DrawTypesChooseTheForm) {
    const auto rock = fixture.texture("Rock", 64, 32);
    const auto icon = fixture.texture("S_Light", 16, 16);
    add("Decoration", "Odd", [](PropertyWriter& p) { p.byte_value("DrawType", 5); });
    add("Decoration", "Eight", [](PropertyWriter& p) { p.byte_value("DrawType", 8); });
    // Lamp is built separately so the same handle can go into both the level and the model's light
    // list.
    const auto lamp = fixture.actor("Light", "Lamp", [&](PropertyWriter& p) {
        p.object_value("Texture", rock).byte_value("DrawType", 2);
    });
    fixture.level.actors.push_back(lamp);
    fixture.model.lights[0] = lamp;  // the lamp lights the floor's lightmap
    add("Light", "Icon", [&](PropertyWriter& p) {
        p.object_value("Texture", icon).byte_value("DrawType", 1);
    });
    add("Decoration", "Meshless", [](PropertyWriter& p) { p.byte_value("DrawType", 2); });
    add("Decoration", "Brushless", [](PropertyWriter& p) { p.byte_value("DrawType", 3); });
    const LoadedScene& scene = load();
    EXPECT_EQ(actor("Odd").diagnostics,
              std::vector<std::string>{"DrawType 5 is not rendered as a mesh"});
    EXPECT_TRUE(actor("Eight").diagnostics.empty());
    EXPECT_FALSE(actor("Eight").render_range);
    // Only Lamp yields a sprite, although its DrawType is 2 and Icon's is 1; Icon also gets no
    // render range.
    ASSERT_EQ(scene.sprites.size(), 1u);
    EXPECT_EQ(scene.sprites[0].actor_index, index("Lamp"));
    EXPECT_FALSE(actor("Icon").render_range);
    EXPECT_TRUE(actor("Meshless").diagnostics.empty());
    EXPECT_EQ(actor("Brushless").diagnostics,
              std::vector<std::string>{"brush draw type has no brush assigned"});
    // A light's sprite lends its texture to the light's real-time record.
    const auto& light = scene.render_scene.lightmaps[0].lights[0];
    EXPECT_EQ(light.owner, index("Lamp"));
    // The light record and Lamp's sprite name the same texture index.
    EXPECT_EQ(light.sprite_texture, scene.sprites[0].texture_index);
}

// Rock is 64 by 32 texels. At DrawScale 0.5 the half sizes are 64 × 0.5 / 2 = 16 and 32 × 0.5 / 2
// = 8.
TEST_F(ActorRender, SpriteQuadFollowsTheTextureSizeAndGlow) {
    const auto rock = fixture.texture("Rock", 64, 32);
    add("Decoration", "Sprite", [&](PropertyWriter& p) {
        p.object_value("Texture", rock)
            .byte_value("DrawType", 1)
            .float_value("DrawScale", 0.5f)
            .float_value("ScaleGlow", 3.0f)
            .vector_value("Location", 100, 0, 50);
    });
    add("Decoration", "Dark", [&](PropertyWriter& p) {
        p.object_value("Texture", rock).byte_value("DrawType", 1).float_value("ScaleGlow", -1.0f);
    });
    const LoadedScene& scene = load();
    ASSERT_EQ(scene.sprites.size(), 2u);
    const SpriteActor& sprite = scene.sprites[0];
    EXPECT_EQ(sprite.half_width, 16.0f);
    EXPECT_EQ(sprite.half_height, 8.0f);
    const auto& range = *actor("Sprite").render_range;
    ASSERT_EQ(range.end_vertex - range.first_vertex, 4u);
    const auto& mesh = scene.render_scene.mesh;
    // Corners are offset from Location (100, 0, 50) in y and z only. The first sits at y −16 and z
    // 50 − 8 = 42, the third at y 16 and z 58, so the quad lies in the plane x = 100.
    EXPECT_EQ(mesh.positions[range.first_vertex], glm::vec3(100, -16, 42));
    EXPECT_EQ(mesh.positions[range.first_vertex + 2], glm::vec3(100, 16, 58));
    // UVs are in texels: the fourth corner maps to (0, 32), the full texture height.
    EXPECT_EQ(mesh.uvs[range.first_vertex + 3], glm::vec2(0, 32));
    // ScaleGlow 3 gives colour 1 and ScaleGlow −1 gives 0, so the glow ends up within 0 to 1 at
    // both ends.
    EXPECT_EQ(mesh.colors[range.first_vertex], glm::vec3(1));
    EXPECT_EQ(mesh.colors[actor("Dark").render_range->first_vertex], glm::vec3(0));
    // Sprites use an unlit material, and the pan speed array keeps one entry per position.
    EXPECT_TRUE(scene.render_scene.materials[mesh.vertex_surfaces[range.first_vertex]].unlit);
    EXPECT_EQ(mesh.pan_speeds.size(), mesh.positions.size());
    // One decode of the texture, one unmasked image shared by both sprites.
    EXPECT_EQ(scene.render_context.decoded_textures.size(), 1u);
    EXPECT_EQ(scene.render_scene.textures.size(), 1u);
    // Both decorations count as actor meshes and each gets its own submission, even though they
    // share the image.
    EXPECT_EQ(scene.actor_mesh_count, 2u);
    ASSERT_EQ(scene.render_scene.actor_submissions.size(), 2u);
}

TEST_F(ActorRender, HiddenActorsAreCollapsedWithTheirPositionsSaved) {
    const auto rock = fixture.texture("Rock", 64, 32);
    add("Decoration", "Hidden", [&](PropertyWriter& p) {
        p.object_value("Texture", rock).byte_value("DrawType", 1).bool_value("bHidden", true);
    });
    const LoadedScene& scene = load();
    const std::size_t hidden = index("Hidden");
    const auto& range = *scene.actors[hidden].render_range;
    const auto& positions = scene.render_scene.mesh.positions;
    // A hidden actor keeps its vertex range, but every vertex sits on the first one, giving a
    // zero-area quad.
    for (std::size_t v = range.first_vertex; v < range.end_vertex; ++v)
        EXPECT_EQ(positions[v], positions[range.first_vertex]);
    // The real corners are kept in hidden_positions under the actor's index, one per vertex of the
    // range.
    ASSERT_EQ(scene.hidden_positions.count(hidden), 1u);
    const auto& saved = scene.hidden_positions.at(hidden);
    ASSERT_EQ(saved.size(), 4u);
    // With no DrawScale or Location, the saved corners are the full 64 by 32 quad around the
    // origin: half sizes 32 and 16.
    EXPECT_EQ(saved[0], glm::vec3(0, -32, -16));
    EXPECT_EQ(saved[2], glm::vec3(0, 32, 16));
}

// Plain, a Decoration with bCorona, still gets a corona, but with no light radius and no leaves.
TEST_F(ActorRender, CoronasTakeRadiiOnlyForLights) {
    add("Decoration", "Plain", [](PropertyWriter& p) {
        p.bool_value("bCorona", true).byte_value("LightType", 1).byte_value("LightRadius", 10);
    });
    add("Light", "Small", [](PropertyWriter& p) {
        p.bool_value("bCorona", true)
            .byte_value("LightType", 1)
            .byte_value("LightRadius", 10)
            .float_value("DrawScale", 0.5f);
    });
    add("Light", "Wide", [](PropertyWriter& p) {
        p.bool_value("bCorona", true)
            .byte_value("LightType", 1)
            .byte_value("LightRadius", 10)
            .byte_value("VolumeRadius", 19);
    });
    add("Light", "Dim", [](PropertyWriter& p) {
        p.bool_value("bCorona", true).byte_value("LightType", 1).byte_value("VolumeRadius", 50);
    });
    const LoadedScene& scene = load();
    const auto& coronas = scene.render_scene.coronas;
    ASSERT_EQ(coronas.size(), 4u);
    EXPECT_EQ(coronas[0].actor, index("Plain"));
    EXPECT_FALSE(coronas[0].light_radius);
    EXPECT_TRUE(coronas[0].leaves.empty());
    // LightRadius 10 gives 275 for both radii when VolumeRadius is unset, and VolumeRadius 19
    // gives 500; both fit (radius + 1) × 25. Small's DrawScale 0.5 leaves its radius unchanged.
    EXPECT_EQ(coronas[1].light_radius, 275.0f);
    EXPECT_EQ(coronas[1].volume_radius, 275.0f);
    EXPECT_EQ(coronas[1].brightness, 200);  // the Light class's default
    EXPECT_EQ(coronas[2].volume_radius, 500.0f);
    // Dim sets VolumeRadius 50 but no LightRadius, and it gets neither radius.
    EXPECT_FALSE(coronas[3].light_radius);
    EXPECT_FALSE(coronas[3].volume_radius);
}

// Hues 0, 85 and 170 put the whole intensity into red, green and blue alone, each to within 1e-6
// per channel. Saturation 250 at hue 33 gives three equal channels.
TEST(CoronaColor, HueAndSaturationAtFullIntensity) {
    const float full = 104.00004f / 255.0f;
    const auto near = [](const glm::vec3& a, const glm::vec3& b) {
        return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3{1e-6f}));
    };
    EXPECT_TRUE(near(corona_color(0, 0), {full, 0, 0}));
    EXPECT_TRUE(near(corona_color(85, 0), {0, full, 0}));
    EXPECT_TRUE(near(corona_color(170, 0), {0, 0, full}));
    EXPECT_TRUE(near(corona_color(33, 250), glm::vec3{0.40784329f}));
}

TEST_F(ActorRender, BrushesFollowTheirTransformAndWinding) {
    // Every brush model uses the same 10 by 10 square in the z = 0 plane, so only the actor's
    // properties differ between cases.
    const std::vector<glm::vec3> square{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const auto plain = brush({square, {{0, 0, 0}, {1, 0, 0}}});  // the second is skipped
    const auto turned = brush({square});
    const auto mirrored = brush({square});
    const auto broken = brush({square});
    const auto short_only = brush({{{0, 0, 0}, {1, 0, 0}}});
    add("Decoration", "Plain", [&](PropertyWriter& p) {
        p.byte_value("DrawType", 3).object_value("Brush", plain);
    });
    add("Decoration", "Turned", [&](PropertyWriter& p) {
        p.byte_value("DrawType", 3).object_value("Brush", turned).rotator_value("Rotation", 0,
                                                                               16384, 0);
    });
    add("Decoration", "Mirrored", [&](PropertyWriter& p) {
        support::ByteWriter scale;
        // Only the first float, the x scale, is negative; the other two scale components are 1.
        scale.f32(-1).f32(1).f32(1).f32(0).u8(0);
        p.byte_value("DrawType", 3).object_value("Brush", mirrored).struct_tag(
            "MainScale", "Scale", scale.data());
    });
    add("Decoration", "Broken", [&](PropertyWriter& p) {
        support::ByteWriter scale;
        // The infinite first scale component is what makes Broken's assembly fail.
        scale.f32(std::numeric_limits<float>::infinity()).f32(1).f32(1).f32(0).u8(0);
        p.byte_value("DrawType", 3).object_value("Brush", broken).struct_tag("MainScale", "Scale",
                                                                            scale.data());
    });
    add("Decoration", "Short", [&](PropertyWriter& p) {
        p.byte_value("DrawType", 3).object_value("Brush", short_only);
    });
    const LoadedScene& scene = load();
    const auto& mesh = scene.render_scene.mesh;

    const auto& plain_range = *actor("Plain").render_range;
    // The square fans into two triangles, giving 4 vertices and 6 indices. The first triangle's
    // second index points at corner 1, so the given winding is kept.
    EXPECT_EQ(plain_range.end_vertex - plain_range.first_vertex, 4u);
    EXPECT_EQ(plain_range.end_index - plain_range.first_index, 6u);
    const auto first = static_cast<std::uint32_t>(plain_range.first_vertex);
    EXPECT_EQ(mesh.indices[plain_range.first_index + 1], first + 1);
    // UVs follow the square's x and y, so corner (10, 10, 0) maps to (10, 10).
    EXPECT_EQ(mesh.uvs[first + 2], glm::vec2(10, 10));

    const auto& turned_range = *actor("Turned").render_range;
    // The rotation carries corner (10, 0, 0) to about (0, 10, 0), a quarter turn about z. The
    // tolerance absorbs float error from the rotation.
    const glm::vec3 x = mesh.positions[turned_range.first_vertex + 1];
    EXPECT_NEAR(x.x, 0.0f, 1e-4f);
    EXPECT_NEAR(x.y, 10.0f, 1e-4f);

    const auto& mirrored_range = *actor("Mirrored").render_range;
    // An x scale of −1 mirrors the corner to (−10, 0, 0). The second index now names corner 2, so
    // triangle order is reversed along with the flipped handedness.
    EXPECT_EQ(mesh.positions[mirrored_range.first_vertex + 1], glm::vec3(-10, 0, 0));
    EXPECT_EQ(mesh.indices[mirrored_range.first_index + 1],
              static_cast<std::uint32_t>(mirrored_range.first_vertex + 2));

    // A non-finite scale leaves the actor without geometry and records why.
    EXPECT_FALSE(actor("Broken").render_range);
    EXPECT_EQ(actor("Broken").diagnostics,
              std::vector<std::string>{"brush assembly failed: brush MainScale is not finite"});
    // The only polygon has two vertices, so no polygon survives and the actor is reported.
    EXPECT_EQ(actor("Short").diagnostics,
              std::vector<std::string>{"brush contains no renderable polygons"});
}

TEST_F(ActorRender, ActorMaterialsMixStyleAndOpacity) {
    const auto rock = fixture.texture("Rock", 16, 16, [](PropertyWriter& p) {
        // The texture's own DrawScale 2 shows up as the material's environment_scale.
        p.float_value("DrawScale", 2.0f);
    });
    // Every case is a sprite of the same texture and differs only in the extra properties.
    const auto sprite = [&](std::string name, const std::function<void(PropertyWriter&)>& more) {
        add("Decoration", std::move(name), [&](PropertyWriter& p) {
            p.object_value("Texture", rock).byte_value("DrawType", 1);
            more(p);
        });
    };
    sprite("Translucent", [](PropertyWriter& p) { p.byte_value("Style", 3); });
    sprite("Masked", [](PropertyWriter& p) { p.byte_value("Style", 2); });
    sprite("Faded", [](PropertyWriter& p) {
        p.byte_value("Style", 2).float_value("Opacity", 0.5f);
    });
    sprite("Solid", [](PropertyWriter& p) {
        p.float_value("Opacity", std::numeric_limits<float>::infinity());
    });
    const LoadedScene& scene = load();
    const auto material = [&](const std::string& name) {
        const auto& mesh = scene.render_scene.mesh;
        return scene.render_scene.materials[mesh.vertex_surfaces[actor(name).render_range->first_vertex]];
    };
    EXPECT_EQ(material("Translucent").blend, BlendKind::Translucent);
    EXPECT_FALSE(material("Translucent").masked);
    EXPECT_EQ(material("Masked").blend, BlendKind::Opaque);
    EXPECT_TRUE(material("Masked").masked);
    EXPECT_EQ(material("Faded").blend, BlendKind::AlphaBlended);
    EXPECT_FALSE(material("Faded").masked);
    EXPECT_EQ(material("Solid").opacity, 1.0f);
    EXPECT_EQ(material("Solid").environment_scale, 2.0f);
    // Masked and unmasked uses of one texture: two images, one decode.
    EXPECT_EQ(scene.render_scene.textures.size(), 2u);
    EXPECT_EQ(scene.render_context.decoded_textures.size(), 1u);
    // Submissions of translucent and faded actors are blended.
    for (const auto& submission : scene.render_scene.actor_submissions) {
        const std::string& name = scene.actors[submission.actor].name;
        // Masked is opaque and Solid sets no style, so neither is blended.
        EXPECT_EQ(submission.blended, name == "Translucent" || name == "Faded") << name;
    }
}

}  // namespace
}  // namespace quorvel::scene

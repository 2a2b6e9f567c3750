/*
 * Checks that scene_particle_emitter copies a world-side particle emitter record into the scene's
 * emitter type field by field. Along the way it renames the wind fields, turns each texture pair
 * into a package path and export index, and splits each packed 32-bit colour into per-channel base
 * and random byte arrays. A fully populated record is converted and compared first, then a default
 * record shows the optional parent rate stays empty.
 */
#include "scene/runtime/particle_emitters.h"

#include <gtest/gtest.h>

namespace quorvel::scene {
namespace {

TEST(SceneParticleEmitters, TakeTheWorldsRecordWithItsColoursUnpacked) {
    world::ParticleEmitter from;
    from.actor = 7;
    from.owner = 3;
    world::ParticleWind& wind = from.winds.emplace_back();
    wind.location = {1, 2, 3};
    wind.speed = 40;
    wind.radius_inner = 4;
    wind.source = 1;
    wind.permeating = true;
    from.points = {{4, 5, 6}};
    from.textures = {{"Effects", 12}};
    from.particles_alive = 2;
    from.particles_max = 48;
    from.lifetime = {1.5f, 0.5f};
    from.drip_time = {0.25f, 0};
    from.color_start = {0xFF5AC8FFu, 0x001E1E00u};  // (255, 200, 90, 255) and (0, 30, 30, 0)
    // Setting the world's optional parent rate is what makes the scene's parent_rate present; only
    // its base is compared below.
    from.parent_particles_per_sec = world::ParticleFloat{8, 2};
    from.draw_scale = 0.5f;
    from.gravity = {0, 0, -100};
    from.has_color_palette = true;
    from.render_primitive = 2;

    const ParticleEmitter e = scene_particle_emitter(from);
    EXPECT_EQ(e.actor, 7u);
    EXPECT_EQ(e.owner, 3u);
    ASSERT_EQ(e.winds.size(), 1u);
    EXPECT_EQ(e.winds[0].location, glm::vec3(1, 2, 3));
    EXPECT_EQ(e.winds[0].wind_speed, 40);
    EXPECT_EQ(e.winds[0].wind_radius_inner, 4);
    EXPECT_EQ(e.winds[0].wind_source, 1);
    EXPECT_TRUE(e.winds[0].permeating);
    EXPECT_EQ(e.points, std::vector<glm::vec3>{glm::vec3(4, 5, 6)});
    ASSERT_EQ(e.textures.size(), 1u);
    EXPECT_EQ(e.textures[0].package_path, "Effects");
    EXPECT_EQ(e.textures[0].export_index, 12u);
    EXPECT_EQ(e.particles_alive, 2u);
    EXPECT_EQ(e.particles_max, 48u);
    EXPECT_EQ(e.lifetime.base, 1.5f);
    EXPECT_EQ(e.lifetime.rand, 0.5f);
    EXPECT_EQ(e.drip_time.base, 0.25f);
    // Channel c of each expected array comes from the packed word given to color_start, matching
    // the tuples noted beside it.
    const std::uint8_t base[4] = {255, 200, 90, 255}, rand[4] = {0, 30, 30, 0};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(e.color_start.base[c], base[c]) << c;
        EXPECT_EQ(e.color_start.rand[c], rand[c]) << c;
    }
    ASSERT_TRUE(e.parent_rate);
    EXPECT_EQ(e.parent_rate->base, 8);
    EXPECT_EQ(e.draw_scale, 0.5f);
    EXPECT_EQ(e.gravity, glm::vec3(0, 0, -100));
    EXPECT_TRUE(e.has_palette);
    EXPECT_EQ(e.render_primitive, 2);
    // A record without a blended parent has no parent rate.
    EXPECT_FALSE(scene_particle_emitter(world::ParticleEmitter{}).parent_rate);
}

}  // namespace
}  // namespace quorvel::scene

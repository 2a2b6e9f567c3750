/*
 * Tests the particle side of the world: summing wind sources at a point, blending emitter colours
 * and parent parameters, naming emitter features that are unsupported, and reading live emitters
 * with their winds out of actor properties. The first two tests use the value types alone. The
 * last builds a tick world with the particle classes declared and registers actors by hand in
 * wind_actors, particle_actors and destroyed_actors, which particle_emitters then reads.
 */
#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueStruct;
using runtime::Vector;
using testing::ok;

// A wind from source 1 with a fluctuation of 0.5 on Y and the direction left at its default; the
// cases below show that the default pushes along +X.
ParticleWind directional(float speed, std::uint8_t radius, std::uint8_t inner = 0) {
    ParticleWind wind;
    wind.source = 1;
    wind.speed = speed;
    wind.radius = radius;
    wind.radius_inner = inner;
    wind.fluctuation = {0, 0.5f, 0};
    return wind;
}

TEST(ParticleWind, SumsTheSourcesInRange) {
    // A point source of type 0 with no fluctuation, pointing up; the row on the source itself
    // shows this direction is used there.
    ParticleWind point = directional(2, 10);
    point.source = 0;
    point.fluctuation = {};
    point.direction = {0, 0, 1};
    // Same as directional but with source 2, which gives no push.
    ParticleWind inert = directional(2, 10);
    inert.source = 2;
    struct Case {
        const char* name;
        ParticleWind wind;
        Vector at;
        Vector expected;
    };
    // Half way out the share is 0.75, so speed 2 pushes 1.5 along +X and the fluctuation adds 2 ×
    // 0.5 × 0.75 = 0.75 on Y; at the radius the share is 0. An inner radius byte of 128 keeps a
    // point 7 units out at full strength. The point source at (0, 3, 4) is 5 away, so it blows
    // along (0, 0.6, 0.8) with the same 0.75 share.
    const Case cases[] = {
        {"directional, half way", directional(2, 10), {5, 0, 0}, {1.5f, 0.75f, 0}},
        {"at the radius", directional(2, 10), {10, 0, 0}, {0, 0, 0}},
        {"inner radius keeps it full", directional(2, 10, 128), {0, 7, 0}, {2, 1, 0}},
        {"point source blows away", point, {0, 3, 4}, {0, 2 * 0.6f * 0.75f, 2 * 0.8f * 0.75f}},
        {"on the point source: its direction", point, {0, 0, 0}, {0, 0, 2}},
        {"no speed", directional(0, 10), {1, 0, 0}, {0, 0, 0}},
        {"no radius", directional(2, 0), {0, 0, 0}, {0, 0, 0}},
        {"unknown source", inert, {1, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A one-wind span; the second argument is null in every row.
        const Vector sum = ParticleWind::total_at({&c.wind, 1}, nullptr, c.at);
        EXPECT_NEAR(sum.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(sum.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(sum.z, c.expected.z, 1e-5f);
    }
    // An empty span of winds sums to zero.
    EXPECT_EQ(ParticleWind::total_at({}, nullptr, {1, 2, 3}).x, 0.0f);
}

TEST(ParticleEmitterRecord, BlendsColoursAndNamesUnsupportedFeatures) {
    // Each channel byte is blended and rounded on its own, so 0x0A and 0x0F meet at 0x0D and the
    // top byte of the second word goes from 0xFF to 0x80.
    EXPECT_EQ(lerp_particle_color({0x0A, 0xFF000000}, {0x0F, 0}, 0.5f),
              (ParticleColor{0x0D, 0x80000000}))
        << "12.5 rounds to 13, 127.5 to 128";

    ParticleEmitter e;
    e.lifetime = {2, 1};
    ParticleEmitter parent;
    parent.lifetime = {4, 3};
    parent.particles_per_sec = {9, 9};
    // Half way between the emitter's lifetime {2, 1} and the parent's {4, 3} gives {3, 2}; the
    // parent's rate goes into parent_particles_per_sec and is not mixed into particles_per_sec.
    e.parent_blend = 0.5f;
    e.blend_parent_parameters(parent);
    EXPECT_EQ(e.lifetime, (ParticleFloat{3, 2}));
    EXPECT_EQ(e.parent_particles_per_sec, (ParticleFloat{9, 9}));
    EXPECT_EQ(e.particles_per_sec, ParticleFloat{}) << "never blended";
    // A negative parent_blend leaves the emitter's lifetime as it was.
    e.parent_blend = -1;
    e.lifetime = {2, 1};
    e.blend_parent_parameters(parent);
    EXPECT_EQ(e.lifetime, (ParticleFloat{2, 1}));

    // A render primitive of 3 and two textures each add one diagnostic, in the order shown.
    e.render_primitive = 3;
    e.textures = {{"Fx", 1}, {"Fx", 2}};
    EXPECT_EQ(e.capability_diagnostics(),
              (std::vector<std::string_view>{"particle render primitive is unsupported",
                                             "particle random texture selection is unsupported"}));
}

// Game.Fx, a particle effect, and Game.Breeze, a wind source.
struct ParticleWorld : testing::TickWorld {
    // Declares the Fx and Breeze classes in the game package before the world is built.
    ParticleWorld()
        : TickWorld{[](support::EngineClasses&, support::ScriptPackage& game) {
              support::declare_particle_classes(game);
          }} {}
};

TEST(ParticleEmitters, ReadsLiveEmittersAndStoresCounts) {
    ParticleWorld w;
    // A world with no particle actors yields an empty list, not an error.
    EXPECT_TRUE(ok(w.world->particle_emitters()).empty());
    // Wind 5 is added before wind 3, so the handle-order check below does not pass merely because
    // of insertion order.
    for (ActorIndex wind : {5, 3}) {
        w.add(wind, "Game.Breeze");
        w.world->wind_actors.insert(wind);
        w.set(wind, "WindSpeed", Value::floating(1));
        w.set(wind, "WindRadius", Value::byte(100));
        w.set(wind, "WindSource", Value::byte(1));
    }
    w.add(2, "Game.Fx");
    w.add(4, "Game.Fx");
    // Both Fx actors are registered, but actor 4 is also marked destroyed.
    w.world->particle_actors.insert({2, 4});
    w.world->destroyed_actors.insert(4);
    const auto color = Value::structure(ValueStruct{
        {"R", Value::byte(255)}, {"G", Value::byte(128)}, {"B", Value::byte(0)},
        {"A", Value::byte(255)}});
    // ColorStart is written by property id as a nested struct whose Base holds the RGBA colour.
    w.world->actor_properties.at(2)[testing::property_id(*w.world, "Game.Fx", "ColorStart")] =
        Value::structure(ValueStruct{{"Base", color}});
    // A negative ParticlesMax comes out as 0 in the emitter.
    w.set(2, "ParticlesMax", Value::integer(-5));
    w.set(2, "Damping", Value::floating(1));
    w.set(2, "WindModifier", Value::floating(2));

    const auto emitters = ok(w.world->particle_emitters());
    ASSERT_EQ(emitters.size(), 1u) << "destroyed emitters are left out";
    const ParticleEmitter& e = emitters[0];
    EXPECT_EQ(e.actor, 2u);
    EXPECT_EQ(e.color_start, (ParticleColor{4278223103u, 0}));
    EXPECT_EQ(e.particles_max, 0u);
    ASSERT_EQ(e.winds.size(), 2u);
    EXPECT_EQ(e.winds[0].actor, 3u) << "winds in handle order";
    EXPECT_NEAR(e.wind.x, 4.0f, 1e-4f) << "two full winds along +X, doubled";

    // Five billion does not fit the int property, so the stored count saturates at the largest
    // int32.
    ok(w.world->set_particle_counts(2, 5'000'000'000));
    EXPECT_EQ(w.property(2, "ParticlesEmitted"), StoredValue{Value::integer(2147483647)});
    // Actor 77 was never added; the call still goes through ok like the valid one.
    ok(w.world->set_particle_counts(77, 1));
}

}  // namespace
}  // namespace quorvel::world

/*
 * Checks the zone bookkeeping for pawns and the Touching array on a two-zone BSP level. ZoneWorld
 * replaces the LevelInfo with a GameLevel as actor 0 and seats a Water zone actor as actor 2. It
 * then builds the split model and adds a Walker as actor 1. Tests move the walker with move_to,
 * which calls update_pawn_regions and returns the event order that was logged. The Touching test
 * raises Touch and UnTouch directly on actor 3 and reads the four slots back.
 */
#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueKind;
using support::ScriptPackage;
using testing::ok;
using Texts = std::vector<std::string>;

using testing::logging;

constexpr std::size_t zone_actor_export = 5;

// A level split by the plane z = 100: zone 0 below (no zone actor: the LevelInfo stands in),
// zone 1 above, owned by the ZoneInfo registered as export 5 of the map "Level". The pawn
// logs its zone events, both zone actors their ActorEntered and ActorLeaving.
struct ZoneWorld : testing::TickWorld {
    ZoneWorld()
        : TickWorld{[](support::EngineClasses&, ScriptPackage& game) {
              auto& level = game.class_("GameLevel", "Engine.LevelInfo");
              level.function("ActorEntered", {.code = logging(game, "Level.Entered")});
              level.function("ActorLeaving", {.code = logging(game, "Level.Leaving")});
              auto& water = game.class_("Water", "Engine.ZoneInfo");
              water.function("ActorEntered", {.code = logging(game, "Water.Entered")});
              water.function("ActorLeaving", {.code = logging(game, "Water.Leaving")});
              auto& walker = game.class_("Walker", "Engine.Pawn");
              for (const char* event : {"ZoneChange", "FootZoneChange", "HeadZoneChange"})
                  walker.function(event, {.code = logging(game, event)});
              game.class_("Toucher", "Engine.Actor");
          }} {
        auto& world = *this->world;
        world.actor_classes.erase(0);
        add(0, "Game.GameLevel");
        // The zone actor's identity is export 5 of this package name. This matches the model's
        // zone-1 reference export_at(5), so zone 1 resolves to actor 2.
        world.level_package = std::make_shared<const std::string>("Level");
        const auto water = testing::find(world, "Game.Water");
        testing::place_actor(world, 2, ObjectId{world.level_package, zone_actor_export}, water);

        support::BspBuilder bsp;
        // The plane is z = 100 with normal +z, so the split sends points below to the first zone
        // or leaf of the node and points above to the second.
        bsp.add_split({0, 0, 1}, 100, -1, -1);
        auto& node = bsp.model().nodes[0];
        node.zones = {0, 1};
        // The tests expect iLeaf 3 below the plane and 7 above it.
        node.leaves = {3, 7};
        bsp.model().zones.resize(2);
        bsp.model().zones[1].actor = package::ObjectReference::export_at(zone_actor_export);
        auto model = physics::BspCollision::from_model(bsp.model());
        EXPECT_TRUE(model) << model.error().message();
        world.collision = std::make_shared<const physics::BspCollision>(std::move(*model));
        add(1, "Game.Walker");
    }

    // Moves the walker and refreshes its regions; the logged events.
    Texts move_to(float z, float eye = 0) {
        set(1, "Location", Value::vector(0, 0, z));
        set(1, "EyeHeight", Value::floating(eye));
        auto& world = *this->world;
        const auto walker = ok(world.resolve_object(world.actor_classes.at(1)));
        // The walker's property entry is taken out of the map for the call and put back
        // afterwards. update_pawn_regions then gets it as a separate argument from the world it
        // also changes.
        auto entry = world.actor_properties.extract(1);
        ActorActions actions;
        const auto done = world.update_pawn_regions(1, walker, entry.mapped(), actions);
        world.actor_properties.insert(std::move(entry));
        EXPECT_TRUE(done) << done.error();
        EXPECT_TRUE(testing::diagnostics(actions).empty());
        return testing::logged(actions);
    }

    std::int32_t handle(ActorIndex actor) {
        return ok(world->object_handle(world->actor_ids.at(actor)));
    }
};

TEST(Zones, RegionChangesRaiseLeavingChangeAndEnteredInOrder) {
    ZoneWorld w;
    // From the unset starting region to zone 0, ZoneChange comes first, then the zone actor's
    // ActorEntered, then the foot and head changes.
    EXPECT_EQ(w.move_to(50), (Texts{"ZoneChange", "Level.Entered", "FootZoneChange",
                                    "HeadZoneChange"}));
    const auto region = w.property(1, "Region");
    const auto* members = region.get_if<Value>()->get_if<ValueKind::Struct>();
    ASSERT_TRUE(members);
    EXPECT_EQ(members->at("Zone"), Value::object(w.handle(0)));
    EXPECT_EQ(members->at("iLeaf"), Value::integer(3));
    EXPECT_EQ(members->at("ZoneNumber"), Value::byte(0));

    EXPECT_EQ(w.move_to(60), Texts{}) << "within one zone nothing is raised";
    // With eye height 20, the head is at z 110 above the plane while the body stays at 90, so only
    // HeadZoneChange is raised.
    EXPECT_EQ(w.move_to(90, 20), Texts{"HeadZoneChange"}) << "only the eyes crossed";
    // The order is: leaving the old zone, ZoneChange, entering the new zone, then the foot change.
    // The head was already in zone 1, so no head change is raised.
    EXPECT_EQ(w.move_to(150, 20),
              (Texts{"Level.Leaving", "ZoneChange", "Water.Entered", "FootZoneChange"}));
    const auto above = w.property(1, "Region");
    const auto* now = above.get_if<Value>()->get_if<ValueKind::Struct>();
    EXPECT_EQ(now->at("Zone"), Value::object(w.handle(2)));
    EXPECT_EQ(now->at("iLeaf"), Value::integer(7));
    EXPECT_EQ(now->at("ZoneNumber"), Value::byte(1));
}

TEST(Zones, RegionsNeedTheLevelModel) {
    ZoneWorld w;
    w.world->collision.reset();
    const auto walker = ok(w.world->resolve_object(w.world->actor_classes.at(1)));
    ActorActions actions;
    // Without collision, region updates fail with a plain error string instead of guessing a zone.
    EXPECT_EQ(w.world->update_pawn_regions(1, walker, w.world->actor_properties.at(1), actions)
                  .error(),
              "world collision is missing");
}

TEST(Touching, FollowsTouchAndUnTouchWhetherOrNotTheEventIsDelivered) {
    ZoneWorld w;
    auto& world = *w.world;
    for (ActorIndex a = 3; a <= 8; ++a) w.add(a, "Game.Toucher");
    const auto raise = [&](std::string_view event, ActorIndex other) {
        const auto batch = world.dispatch_event_with_arguments(
            3, world.actor_classes.at(3), event, {Value::object(w.handle(other))});
        EXPECT_TRUE(batch.ok()) << batch.result.error().message();
    };
    const auto touching = [&] {
        std::vector<std::optional<ActorIndex>> out;
        const auto stored = w.property(3, "Touching");
        for (const auto& element : *stored.get_if<StoredArray>()) {
            const auto* object = element.get_if<StoredValue::Object>();
            // A slot holding no object, or an object without an id, reads as empty.
            out.push_back(object && object->id
                              ? std::optional{world.actor_handles.at(*object->id)}
                              : std::nullopt);
        }
        return out;
    };
    using Slots = std::vector<std::optional<ActorIndex>>;
    raise("Touch", 4);
    // Touching the same actor twice stores it only once.
    raise("Touch", 4);
    EXPECT_EQ(touching(), (Slots{4, std::nullopt, std::nullopt, std::nullopt}));
    raise("Touch", 5);
    raise("Touch", 6);
    raise("Touch", 7);
    raise("Touch", 8);
    EXPECT_EQ(touching(), (Slots{4, 5, 6, 7})) << "a full array takes no more";
    // UnTouch of an actor that isn't stored (8 was dropped) changes nothing. UnTouch of 5 clears
    // its slot and leaves the others where they are.
    raise("UnTouch", 8);
    raise("UnTouch", 5);
    EXPECT_EQ(touching(), (Slots{4, std::nullopt, 6, 7}));
    set_event_disabled(world.disabled_events, 3, std::nullopt, "Touch", true);
    // The event is disabled and its name is spelled in mixed case, yet 8 still fills the first
    // empty slot, slot 1. So the array is kept even when the event is not delivered.
    raise("tOUCH", 8);
    EXPECT_EQ(touching(), (Slots{4, 8, 6, 7}));
}

}  // namespace
}  // namespace quorvel::world

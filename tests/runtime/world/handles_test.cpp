/*
 * Checks how the world numbers objects for script. object_handle gives each ObjectId identity a
 * handle counting up from 1, and object_for_handle and actor_for_handle map handles back.
 * resolve_object refuses identities that name no package, and object_limit caps how many handles
 * exist. Each test opens a world from a fresh folder, adding the engine package only where
 * resolution needs it.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using testing::ok;
using testing::open_world;

// Builds a new shared text on each call, so equal ids from two calls hold distinct texts and are
// matched by identity.
ObjectId id(std::string package, std::uint64_t index) {
    return ObjectId{package::make_shared_text(std::move(package)), index};
}

TEST(ObjectHandles, StartAtOneAndAreMadeOncePerIdentity) {
    support::WorldFolder folder;
    auto world = open_world(folder);
    EXPECT_EQ(ok(world.object_handle(id("Engine", 7))), 1);
    EXPECT_EQ(ok(world.object_handle(id("Engine", 7))), 1);  // another text, same identity
    EXPECT_EQ(ok(world.object_handle(runtime_actor_id(0))), 2);
    EXPECT_EQ(world.objects.size(), 2u);
    EXPECT_EQ(ok(world.object_for_handle(2)), runtime_actor_id(0));

    // 0, a negative and one past the two handles made are all refused, each with the handle
    // carried in the error.
    for (const std::int32_t invalid : {0, -1, 3}) {
        const auto found = world.object_for_handle(invalid);
        ASSERT_FALSE(found);
        const auto* failure = found.error().get_if<dispatch::InvalidObjectHandle>();
        ASSERT_TRUE(failure) << found.error().message();
        EXPECT_EQ(failure->handle, invalid);
    }
}

TEST(ObjectHandles, NameActorsOnlyThroughTheRegistry) {
    support::WorldFolder folder;
    auto world = open_world(folder);
    const auto actor = world.object_handle(runtime_actor_id(5));
    const auto texture = world.object_handle(id("Textures", 3));
    // actor_for_handle goes through actor_handles. The texture has a valid handle but no entry
    // there, so it fails below with InvalidActorHandle.
    world.actor_handles.emplace(runtime_actor_id(5), 5);
    world.destroyed_actors.insert(5);  // destroyed actors keep their handle

    EXPECT_EQ(ok(world.actor_for_handle(*actor)), 5u);
    const auto not_actor = world.actor_for_handle(*texture);
    ASSERT_FALSE(not_actor);
    EXPECT_TRUE(not_actor.error().is<dispatch::InvalidActorHandle>());
    // Handle 0 fails as an invalid object handle, not as an invalid actor handle.
    EXPECT_TRUE(world.actor_for_handle(0).error().is<dispatch::InvalidObjectHandle>());
}

TEST(ObjectHandles, ReservedIdentitiesNameNoPackage) {
    support::EngineClasses classes;
    support::WorldFolder folder;
    folder.engine(classes);
    auto world = open_world(folder);
    // A runtime actor id, the host console and a package that does not exist all fail with a
    // Resolve error.
    for (const auto& reserved : {runtime_actor_id(0), host_console_id(), id("Missing", 0)}) {
        const auto resolved = world.resolve_object(reserved);
        ASSERT_FALSE(resolved) << debug_text(reserved);
        EXPECT_TRUE(resolved.error().is<dispatch::Resolve>());
    }
    EXPECT_TRUE(world.resolve_object(id("ENGINE", 0)));  // package names ignore case
}

TEST(ObjectHandles, StopAtTheObjectLimit) {
    support::WorldFolder folder;
    auto world = open_world(folder);
    // With the limit at 2 the third new identity is refused, and neither table grows.
    world.object_limit = 2;
    ASSERT_TRUE(world.object_handle(id("Engine", 1)));
    ASSERT_TRUE(world.object_handle(id("Engine", 2)));
    const auto full = world.object_handle(id("Engine", 3));
    ASSERT_FALSE(full);
    EXPECT_TRUE(full.error().is<dispatch::ObjectLimit>());
    EXPECT_EQ(world.objects.size(), 2u);
    EXPECT_EQ(world.object_handles.size(), 2u);
    EXPECT_EQ(ok(world.object_handle(id("Engine", 2))), 2);  // known identities still answer
}

}  // namespace
}  // namespace quorvel::world

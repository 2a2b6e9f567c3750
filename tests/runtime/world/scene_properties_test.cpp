/*
 * Tests how actor properties become scene actions. A property name is matched whatever its case,
 * but a value must be of the exact kind expected; invalid values give no action. The tests also
 * cover which properties are projected and how effective_assignment decides a change by comparing
 * with the nearest earlier value.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/actor/scene_properties.h"

namespace quorvel::world {
namespace {

using runtime::Value;

TEST(SceneProperties, DisplayedPropertiesBecomeActionsOnlyForTheirExactKind) {
    const auto scale = scene_property_action(3, "DRAWSCALE", Value::floating(2.0f));
    ASSERT_TRUE(scale && scale->get_if<ActorAction::SetDrawScale>());
    EXPECT_EQ(scale->get_if<ActorAction::SetDrawScale>()->draw_scale, 2.0f);
    EXPECT_EQ(scale->actor(), 3u);
    // The name matches in any case, but an integer is not accepted for a float property.
    EXPECT_FALSE(scene_property_action(3, "drawscale", Value::integer(2)));
    EXPECT_FALSE(scene_property_action(3, "Style", Value::integer(1))) << "an int is no byte";

    // A null mesh object gives a SetMesh that clears the mesh, while an unresolved object gives no
    // action.
    const auto mesh = scene_property_action(3, "Mesh", StoredValue::object(std::nullopt));
    ASSERT_TRUE(mesh && mesh->get_if<ActorAction::SetMesh>());
    EXPECT_FALSE(mesh->get_if<ActorAction::SetMesh>()->mesh);
    EXPECT_FALSE(scene_property_action(3, "Mesh", StoredValue::UnresolvedObject{"x"}));

    // Negative, infinite and NaN frames give no action.
    for (const float frame : {-1.0f, std::numeric_limits<float>::infinity(), NAN})
        EXPECT_FALSE(scene_property_action(0, "AnimFrame", Value::floating(frame))) << frame;
    const auto zero = scene_property_action(0, "animframe", Value::floating(-0.0f));
    ASSERT_TRUE(zero);
    // Negative zero passes the range check and keeps its sign.
    EXPECT_TRUE(std::signbit(zero->get_if<ActorAction::SetAnimationFrame>()->frame));
}

TEST(SceneProperties, ProjectionGivesAtMostOneActionInTheCallersCase) {
    const auto radius = scene_projection_actions(1, "lightRADIUS", Value::floating(5));
    ASSERT_EQ(radius.size(), 1u);
    // An unprojected property keeps the caller's spelling of its name.
    EXPECT_EQ(radius[0].get_if<ActorAction::UnprojectedProperty>()->property, "lightRADIUS");
    const auto location = scene_projection_actions(1, "Location", Value::vector(1, 2, 3));
    ASSERT_EQ(location.size(), 1u);
    EXPECT_TRUE(location[0].get_if<ActorAction::SetLocation>());
    // Location projects only from a vector; a rotator gives nothing.
    EXPECT_TRUE(scene_projection_actions(1, "Location", Value::rotator(1, 2, 3)).empty());
    EXPECT_TRUE(is_unsupported_scene_property("volumebrightness"));
    // The unsupported-property check ignores case but needs the whole name, so a longer name does
    // not match.
    EXPECT_FALSE(is_unsupported_scene_property("VolumeBrightnessX"));
}

TEST(SceneProperties, AssignmentChangesOnlyAgainstTheNearestEarlierValue) {
    const StoredValue one = Value::floating(1.0f);
    const StoredValue two = Value::floating(2.0f);
    // Own value first, then the class default, then the declared default.
    EXPECT_FALSE(effective_assignment(0, "DrawScale", one, two, two, one).changed);
    EXPECT_FALSE(effective_assignment(0, "DrawScale", std::nullopt, one, two, one).changed);
    // With no own value and no class default, the declared default one differs from the new value
    // two, so the assignment is a change.
    const auto changed = effective_assignment(0, "DrawScale", std::nullopt, std::nullopt, one, two);
    EXPECT_TRUE(changed.changed);
    EXPECT_TRUE(changed.action && changed.action->get_if<ActorAction::SetDrawScale>());
    EXPECT_TRUE(effective_assignment(0, "Anything", {}, {}, {}, one).changed);
}

}  // namespace
}  // namespace quorvel::world

/*
 * Tests InputState, which turns key, mouse-button and mouse-motion events into one PlayerInput
 * snapshot per frame, and its mouse capture through a PointerControl. Events arrive through
 * set_key, mouse_button and add_mouse_motion. player_input(dt) then reads the held state and uses
 * up the one-shot edges and the accumulated motion. Capture and release run against FakePointer,
 * which records every grab it is asked for and refuses the listed ones, so the fallback and
 * failure paths can be driven.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/input.h"

namespace quorvel::game {
namespace {

using gui::Key;
using gui::MouseButton;
using gui::PointerGrab;

// A window pointer that refuses the grabs it is told to and records what it was asked.
struct FakePointer final : PointerControl {
    // Grabs that grab() answers with an error; left empty, every grab succeeds.
    std::vector<PointerGrab> refused;
    // Every grab requested, in order, whether refused or not.
    std::vector<PointerGrab> asked;
    // Stays empty until show() is called, so a test can tell "never shown or hidden" apart from
    // either choice.
    std::optional<bool> visible;
    std::expected<void, std::string> grab(PointerGrab grab) override {
        asked.push_back(grab);
        for (const auto r : refused)
            if (r == grab) return std::unexpected(std::string{"refused"});
        return {};
    }
    void show(bool shown) override { visible = shown; }
};

// The second argument of set_key is the release flag, so false presses the key. Forward and back
// add up: W gives 6000 and S gives -3000, so W with ArrowDown gives 3000. A gives turn -3000 and
// strafe -6000, and A with D cancels both to zero.
TEST(PlayerInput, HeldKeysMakeTheAxesAndFlags) {
    struct Case {
        const char* name;
        std::vector<Key> held;
        float turn, forward, strafe;
        bool forward_held, back_held, boost, brake, cast;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, 0, false, false, false, false, false},
        {"W", {Key::KeyW}, 0, 6000, 0, true, false, false, false, false},
        {"arrow up", {Key::ArrowUp}, 0, 6000, 0, true, false, false, false, false},
        {"S", {Key::KeyS}, 0, -3000, 0, false, true, false, false, false},
        {"W and S", {Key::KeyW, Key::ArrowDown}, 0, 3000, 0, true, true, false, false, false},
        {"A", {Key::KeyA}, -3000, 0, -6000, false, false, false, false, false},
        {"right arrow", {Key::ArrowRight}, 3000, 0, 6000, false, false, false, false, false},
        {"A and D", {Key::KeyA, Key::KeyD}, 0, 0, 0, false, false, false, false, false},
        {"Z and X", {Key::KeyZ, Key::KeyX}, 0, 0, 0, false, false, true, true, false},
        {"right Alt", {Key::AltRight}, 0, 0, 0, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputState input;
        for (const auto key : c.held) input.set_key(key, false);
        // Reading twice shows that held axes are not used up the way edges are.
        for (int frame = 0; frame < 2; ++frame) {  // held keys stay from frame to frame
            const auto out = input.player_input(0.016f);
            EXPECT_EQ(out.base_x, c.turn);
            EXPECT_EQ(out.base_y, c.forward);
            EXPECT_EQ(out.strafe, c.strafe);
            EXPECT_EQ(out.broom_pitch_up, c.forward_held);
            EXPECT_EQ(out.broom_pitch_down, c.back_held);
            EXPECT_EQ(out.broom_boost, c.boost);
            EXPECT_EQ(out.broom_brake, c.brake);
            EXPECT_EQ(out.alt_fire, c.cast ? 1 : 0);
        }
    }
}

TEST(PlayerInput, MouseLookIsARateOverTheFrameTime) {
    InputState input;
    input.add_mouse_motion(4.0, 0.0);
    input.add_mouse_motion(6.0, 0.0);
    // The two calls add up to 10 units of motion before the read; over 0.1 s the expected look is
    // 160.
    auto out = input.player_input(0.1f);
    EXPECT_FLOAT_EQ(out.mouse_x, 160.0f);
    EXPECT_EQ(out.mouse_y, 0.0f);
    // Vertical motion is negated: +10 is expected as -160.
    input.add_mouse_motion(0.0, 10.0);
    out = input.player_input(0.1f);
    EXPECT_FLOAT_EQ(out.mouse_y, -160.0f) << "moving the mouse up looks up";
    // A frame time that is no time gives no look, and the motion is used up all the same.
    for (const float dt : {0.0f, -0.1f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        // Zero, negative, NaN and infinite dt each drop the accumulated motion rather than keeping
        // it for a later frame.
        input.add_mouse_motion(10.0, 10.0);
        out = input.player_input(dt);
        EXPECT_EQ(out.mouse_x, 0.0f);
        EXPECT_EQ(out.mouse_y, 0.0f);
    }
    // Had any of the four invalid frames kept its motion, this read with a valid dt would be
    // non-zero.
    EXPECT_EQ(input.player_input(0.1f).mouse_x, 0.0f);
}

TEST(PlayerInput, EdgesComeOnceAndOnlyFromRealPressesAndReleases) {
    InputState input;
    input.set_key(Key::Space, false);
    // A second press without a release counts as key repeat and adds no second press edge.
    input.set_key(Key::Space, false);  // auto-repeat: no second edge
    auto out = input.player_input(0.016f);
    EXPECT_TRUE(out.skip_pressed);
    EXPECT_TRUE(out.jump);
    EXPECT_FALSE(out.skip_released);
    out = input.player_input(0.016f);
    EXPECT_FALSE(out.skip_pressed) << "edges are used up by the frame that saw them";
    EXPECT_FALSE(out.jump);
    // true is the release: it yields skip_released but no jump, since jump fires only on the
    // press.
    input.set_key(Key::Space, true);
    out = input.player_input(0.016f);
    EXPECT_TRUE(out.skip_released);
    EXPECT_FALSE(out.jump);

    // ControlLeft also jumps, but its release raises no skip or cast release, so release edges
    // belong to their own keys.
    input.set_key(Key::ControlLeft, false);
    EXPECT_TRUE(input.player_input(0.016f).jump);
    input.set_key(Key::ControlLeft, true);
    out = input.player_input(0.016f);
    EXPECT_FALSE(out.jump || out.skip_released || out.alt_fire_released);

    // Casting is held by the left button and both Alt keys; it is released by the last.
    FakePointer pointer;
    input.set_key(Key::AltLeft, false);
    // The left-button press returns no error here because the fake grants every grab.
    EXPECT_FALSE(mouse_button(input, pointer, MouseButton::Left, false));
    out = input.player_input(0.016f);
    EXPECT_TRUE(out.alt_fire_pressed);
    EXPECT_EQ(out.alt_fire, 1);
    // Releasing one cast source while AltLeft is still down must not end the cast.
    EXPECT_FALSE(mouse_button(input, pointer, MouseButton::Left, true));
    EXPECT_FALSE(input.player_input(0.016f).alt_fire_released) << "AltLeft still holds it";
    input.set_key(Key::AltLeft, true);
    EXPECT_TRUE(input.player_input(0.016f).alt_fire_released);

    // The right button jumps once per press; a doubled press makes no second jump.
    EXPECT_FALSE(mouse_button(input, pointer, MouseButton::Right, false));
    EXPECT_FALSE(mouse_button(input, pointer, MouseButton::Right, false));
    EXPECT_TRUE(input.player_input(0.016f).jump);
    EXPECT_FALSE(input.player_input(0.016f).jump);
}

TEST(PlayerInput, LaterStepsOfAFrameSeeOnlyWhatIsHeld) {
    InputState input;
    input.set_key(Key::KeyW, false);
    input.set_key(Key::Space, false);
    input.add_mouse_motion(10.0, -5.0);
    auto first = input.player_input(0.1f);
    auto later = first;
    // clear_one_shot strips the edges and the mouse look from a copy but keeps the held axes and
    // flags, so the later steps of one frame cannot act twice on a single press.
    clear_one_shot(later);
    EXPECT_TRUE(first.jump && first.skip_pressed);
    EXPECT_NE(first.mouse_x, 0.0f);
    EXPECT_FALSE(later.jump || later.skip_pressed || later.skip_released ||
                 later.alt_fire_pressed || later.alt_fire_released);
    EXPECT_EQ(later.mouse_x, 0.0f);
    EXPECT_EQ(later.mouse_y, 0.0f);
    EXPECT_EQ(later.base_y, 6000.0f);
    EXPECT_TRUE(later.broom_pitch_up);
}

TEST(MouseCapture, LockedThenConfinedThenASoftFailure) {
    {
        FakePointer pointer;
        InputState input;
        // capture returns nullopt on success and hides the pointer, and Locked is always asked for
        // first.
        EXPECT_EQ(input.capture(pointer), std::nullopt);
        EXPECT_EQ(pointer.asked, std::vector{PointerGrab::Locked});
        EXPECT_EQ(pointer.visible, false);
        EXPECT_TRUE(input.captured());
    }
    {
        FakePointer pointer;
        // With Locked refused, capture falls back to Confined and still counts as captured.
        pointer.refused = {PointerGrab::Locked};
        InputState input;
        EXPECT_EQ(input.capture(pointer), std::nullopt);
        EXPECT_EQ(pointer.asked, (std::vector{PointerGrab::Locked, PointerGrab::Confined}));
        EXPECT_TRUE(input.captured());
    }
    {
        // Refused both ways: the pointer stays visible, the input uncaptured, play goes on
        // and the first click still counts.
        FakePointer pointer;
        // A left press on an uncaptured input tries to capture and returns the capture error as
        // text, but the press itself is still registered.
        pointer.refused = {PointerGrab::Locked, PointerGrab::Confined};
        InputState input;
        EXPECT_EQ(mouse_button(input, pointer, MouseButton::Left, false),
                  "could not capture the mouse: refused");
        EXPECT_FALSE(input.captured());
        // show was never called, so the pointer was neither hidden nor shown.
        EXPECT_EQ(pointer.visible, std::nullopt);
        EXPECT_TRUE(input.player_input(0.016f).alt_fire_pressed);
    }
}

TEST(MouseCapture, ReleaseForgetsEverythingHeld) {
    FakePointer pointer;
    InputState input;
    ASSERT_EQ(input.capture(pointer), std::nullopt);
    input.set_key(Key::KeyW, false);
    input.set_key(Key::AltRight, false);
    input.add_mouse_motion(5.0, 5.0);
    // PointerGrab::None is the release request; refusing it still produces an error string.
    pointer.refused = {PointerGrab::None};
    EXPECT_EQ(input.release(pointer), "could not release the mouse: refused");
    EXPECT_FALSE(input.captured()) << "released anyway";
    EXPECT_EQ(pointer.visible, true);
    // The release dropped the held W, the held AltRight and the pending motion, so none of them
    // carries into play.
    auto out = input.player_input(0.1f);
    EXPECT_EQ(out.base_y, 0.0f);
    EXPECT_EQ(out.mouse_x, 0.0f);
    EXPECT_FALSE(out.alt_fire_pressed);
    // A key let go after the release is harmless, and the Alt release still ends casting.
    input.set_key(Key::KeyW, true);
    input.set_key(Key::AltRight, true);
    EXPECT_TRUE(input.player_input(0.1f).alt_fire_released);
}

}  // namespace
}  // namespace quorvel::game

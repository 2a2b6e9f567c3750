/*
 * Tests the SDL-backed event loop on SDL's dummy video driver. Each test gets a fresh loop and a
 * 64 x 48 window, pushes raw SDL events or injects its own, and reads the translated events back
 * one poll at a time. Further tests check how wait_milliseconds rounds and that wait_until sleeps
 * to its deadline unless a redraw is pending.
 */
#include <SDL.h>

#include <chrono>

#include <gtest/gtest.h>

#include "gui/window.h"
#include "support/env_guard.h"

namespace quorvel::gui {
namespace {

using namespace std::chrono_literals;

// The loop on SDL's dummy video driver: no display needed, events pushed by hand.
class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before EventLoop::create so SDL starts on the dummy driver.
        m_env.set("SDL_VIDEODRIVER", "dummy");
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop) << loop.error().message();
        m_loop.emplace(std::move(*loop));
        auto window = m_loop->create_window({.title = "Quorvel event test", .width = 64,
                                             .height = 48});
        ASSERT_TRUE(window) << window.error().message();
        m_window.emplace(std::move(*window));
        // The first event must be Resumed; draining what follows gives each test an empty queue.
        ASSERT_TRUE(std::holds_alternative<Resumed>(*m_loop->poll()));
        drain();
    }

    void drain() {
        // poll returns an empty optional once nothing is pending.
        while (m_loop->poll()) {
        }
    }

    // Polls one event and records a failure when none comes or it holds another alternative; it
    // then returns a default T so the test goes on to its remaining checks.
    template <typename T>
    T next() {
        auto event = m_loop->poll();
        EXPECT_TRUE(event);
        if (!event) return {};
        const T* typed = std::get_if<T>(&*event);
        EXPECT_TRUE(typed) << "event " << event->index();
        return typed ? *typed : T{};
    }

    // A failed ASSERT here leaves only push, not the calling test; SDL_PushEvent returns 1 when
    // the event was queued.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    support::EnvGuard m_env;
    std::optional<EventLoop> m_loop;
    std::optional<Window> m_window;
};

// Injected events come before SDL's queue, the queued SDL_QUIT follows as CloseRequested, and two
// redraw requests give one RedrawRequested last.
TEST_F(EventLoopTest, InjectedEventsComeFirstAndRedrawsComeLastOnce) {
    SDL_Event quit{.type = SDL_QUIT};
    push(quit);
    m_window->request_redraw();
    m_window->request_redraw();
    m_loop->inject(FocusLost{});
    next<FocusLost>();
    next<CloseRequested>();
    next<RedrawRequested>();
    EXPECT_FALSE(m_loop->poll());
    EXPECT_FALSE(m_window->surface_source()) << "the dummy driver has no native window";
}

TEST_F(EventLoopTest, KeyPressCarriesTheTextItTyped) {
    // The text event right after a key-down is folded into that press; the one after a key-up
    // stays a TextInput of its own.
    SDL_Event down{.key = {.type = SDL_KEYDOWN, .state = SDL_PRESSED, .repeat = 1,
                           .keysym = {.scancode = SDL_SCANCODE_GRAVE}}};
    SDL_Event text{.text = {.type = SDL_TEXTINPUT}};
    std::strcpy(text.text.text, "`");
    SDL_Event up{.key = {.type = SDL_KEYUP, .keysym = {.scancode = SDL_SCANCODE_GRAVE}}};
    SDL_Event composed{.text = {.type = SDL_TEXTINPUT}};
    std::strcpy(composed.text.text, "ж");
    SDL_Event unnamed{.key = {.type = SDL_KEYDOWN, .keysym = {.scancode = SDL_SCANCODE_AC_BACK}}};
    for (const auto& event : {down, text, up, composed, unnamed}) push(event);

    const auto press = next<KeyInput>();
    EXPECT_EQ(press.key, Key::Backquote);
    EXPECT_TRUE(press.pressed);
    EXPECT_TRUE(press.repeat);
    EXPECT_EQ(press.text, "`");
    const auto release = next<KeyInput>();
    EXPECT_EQ(release.key, Key::Backquote);
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.text, "");
    EXPECT_EQ(next<TextInput>().text, "ж");
    const auto other = next<KeyInput>();
    EXPECT_FALSE(other.key) << "a key without a code name still reports, without a key";
}

TEST_F(EventLoopTest, PointerEventsInPointsAndRawMotion) {
    // One motion event yields both the absolute PointerMoved and the relative RawMouseMotion.
    push({.motion = {.type = SDL_MOUSEMOTION, .x = 10, .y = 20, .xrel = 3, .yrel = -4}});
    push({.button = {.type = SDL_MOUSEBUTTONDOWN, .button = SDL_BUTTON_RIGHT,
                     .state = SDL_PRESSED, .x = 5, .y = 6}});
    push({.button = {.type = SDL_MOUSEBUTTONUP, .button = SDL_BUTTON_X1, .x = 1, .y = 2}});
    // The flipped direction negates both precise wheel values.
    push({.wheel = {.type = SDL_MOUSEWHEEL, .direction = SDL_MOUSEWHEEL_FLIPPED,
                    .preciseX = 0.5f, .preciseY = 2.0f}});
    const auto moved = next<PointerMoved>();
    EXPECT_EQ(moved.x, 10.0f);
    EXPECT_EQ(moved.y, 20.0f);
    const auto raw = next<RawMouseMotion>();
    EXPECT_EQ(raw.dx, 3.0);
    EXPECT_EQ(raw.dy, -4.0);
    const auto right = next<MouseButtonInput>();
    EXPECT_EQ(right.button, MouseButton::Right);
    EXPECT_TRUE(right.pressed);
    EXPECT_EQ(right.x, 5.0f);
    const auto back = next<MouseButtonInput>();
    EXPECT_EQ(back.button, MouseButton::Back);
    EXPECT_FALSE(back.pressed);
    const auto wheel = next<MouseWheel>();
    EXPECT_EQ(wheel.x, -0.5f);
    EXPECT_EQ(wheel.y, -2.0f);
}

// Partial milliseconds round up: 11.7 ms gives 12, 16.666667 ms gives 17, 1 ns gives 1; past
// deadlines give 0 and a year clamps to INT32_MAX.
TEST(WaitMilliseconds, RoundsUpAndNeverGoesNegative) {
    const auto now = Clock::now();
    EXPECT_EQ(wait_milliseconds(now, now + 11'700us), 12);
    EXPECT_EQ(wait_milliseconds(now, now + 16'666'667ns), 17);
    EXPECT_EQ(wait_milliseconds(now, now + 1ns), 1);
    EXPECT_EQ(wait_milliseconds(now, now + 5ms), 5);
    EXPECT_EQ(wait_milliseconds(now, now), 0);
    EXPECT_EQ(wait_milliseconds(now, now - 3ms), 0);
    EXPECT_EQ(wait_milliseconds(now, now + std::chrono::hours{24 * 365}), INT32_MAX);
}

TEST_F(EventLoopTest, WaitUntilSleepsToTheDeadlineButNotPastAPendingRedraw) {
    const auto deadline = Clock::now() + 25ms;
    m_loop->wait_until(deadline);
    EXPECT_GE(Clock::now(), deadline);
    m_window->request_redraw();
    const auto start = Clock::now();
    // With a redraw pending the wait returns at once; the 5 s bound leaves room for slow machines.
    m_loop->wait_until(start + 10s);
    EXPECT_LT(Clock::now() - start, 5s) << "a pending redraw does not wait";
    next<RedrawRequested>();
}

}  // namespace
}  // namespace quorvel::gui

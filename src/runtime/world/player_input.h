#pragma once

#include <cstdint>

namespace quorvel::world {

// What the user did during one simulation step, as the game shell hands it to the world
// before the tick.
struct PlayerInputFrame {
    float base_x = 0;   // turn axis
    float base_y = 0;   // forward axis
    float strafe = 0;   // sideways axis
    float mouse_x = 0;  // horizontal mouse motion of the step
    float mouse_y = 0;  // vertical mouse motion of the step
    std::uint8_t alt_fire = 0;
    bool alt_fire_pressed = false;
    bool alt_fire_released = false;
    bool skip_pressed = false;
    bool skip_released = false;
    bool jump = false;
    bool broom_pitch_up = false;
    bool broom_pitch_down = false;
    bool broom_boost = false;
    bool broom_brake = false;
};

}  // namespace quorvel::world

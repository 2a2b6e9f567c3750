#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "physics/bsp.h"
#include "render/renderer/renderer.h"
#include "render_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::render::testing {

inline constexpr RendererSettings classic_settings{.mode = RendererMode::Classic,
                                                   .detail_textures = true,
                                                   .crt = false,
                                                   .bloom = false,
                                                   .volumetric = false,
                                                   .tone_mapper = ToneMapper::AgX,
                                                   .ambient_occlusion = AmbientOcclusion::Off,
                                                   .antialiasing = Antialiasing::Off};

// The collision model of a box room 1024 units wide around the origin whose inside is leaf 5.
inline std::shared_ptr<const physics::BspCollision> room_collision() {
    auto model = support::box_room();
    for (auto& node : model.nodes) node.leaves = {-1, 5};
    auto built = physics::BspCollision::from_model(model);
    EXPECT_TRUE(built) << built.error().message();
    return std::make_shared<const physics::BspCollision>(std::move(*built));
}

// Brightness 0.4 makes the classic display's exponent 1, so outputs equal the scene target.
inline constexpr float neutral_brightness = 0.4f;

// Renders whole frames of a renderer offscreen and reads them back.
class RendererTest : public GpuTest {
protected:
    struct Frame {
        std::vector<Rgba> texels;
        FrameStats stats;
    };
    Frame frame(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                const Camera& camera, float brightness = neutral_brightness,
                glm::vec4 flash = {0, 0, 0, 1}) {
        auto output = target(width, height);
        const auto view = output.create_view();
        auto encoder = device().create_command_encoder({.label = "Quorvel test frame"});
        const auto stats =
            renderer.render(queue(), encoder, view, camera, brightness, 1.0f,
                            to_game_axes(camera.position), {width, height, 1}, flash);
        submit(encoder);
        return {read_rgba(output), stats};
    }
    // 100 units up at the origin of the played game, looking along its +X.
    static Camera eye() { return Camera{.position = {0, 100, 0}}; }
};

}  // namespace quorvel::render::testing

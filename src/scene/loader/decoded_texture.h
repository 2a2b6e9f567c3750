#pragma once

namespace quorvel::scene {

// Stand-in until texture decoding lands: one decoded texture as the scene caches it.
struct DecodedTexture {};

}  // namespace quorvel::scene

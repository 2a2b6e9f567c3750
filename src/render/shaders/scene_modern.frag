#version 450
// The scene fragment entries of the modern look, lit from the realtime lights.
#extension GL_GOOGLE_include_directive : require
#define MODERN
#include "scene_fragment.glsl"

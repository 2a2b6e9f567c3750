#version 450
#extension GL_GOOGLE_include_directive : require
// The scene fragment entries of the classic look.
#include "scene_fragment.glsl"

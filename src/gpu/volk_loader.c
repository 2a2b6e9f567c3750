// volk ships as a source file to compile into the one library that talks to Vulkan.
#include <volk.c>

// Included before every source of the clang build (the fuzz programs and the libraries under
// them). libstdc++ 12's std::stable_sort and std::inplace_merge call the library's own
// std::get_temporary_buffer, deprecated since C++17; g++ keeps that quiet inside a system
// header, clang reports it in every program that sorts stably (libstdc++ 13 calls an
// undeprecated twin). <algorithm> is read here with that one warning off, so the library's
// call is silenced where it stands and a deprecated call of our own still warns.
#pragma once

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <algorithm>
#pragma clang diagnostic pop

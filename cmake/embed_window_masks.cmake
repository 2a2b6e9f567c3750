# Writes a C++ source holding every PNG of INPUT_DIR as one window-mask table entry keyed by
# its file name. Run by the scene library's build: cmake -DINPUT_DIR=... -DOUTPUT=... -P this.
file(GLOB pictures LIST_DIRECTORIES false "${INPUT_DIR}/*.png")
list(SORT pictures)

set(arrays "")
set(entries "")
set(index 0)
foreach(picture ${pictures})
    get_filename_component(key "${picture}" NAME)
    # A key outside the characters a mask file name is made of could never be looked up, and
    # could not be written into a string literal as it stands either.
    if(NOT key MATCHES "^[A-Za-z0-9._-]+$")
        message(WARNING "window mask ${key}: the file name holds characters no texture name maps to; left out")
        continue()
    endif()
    file(READ "${picture}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "constexpr std::uint8_t mask_${index}[] = {${bytes}};\n")
    string(APPEND entries "        {\"${key}\", mask_${index}},\n")
    math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
    set(body "std::span<const Entry> built_in() { return {}; }\n")
else()
    set(body "std::span<const Entry> built_in() {\n    static constexpr Entry table[] = {\n${entries}    };\n    return table;\n}\n")
endif()

set(text "// Generated from the window-mask asset folder by cmake/embed_window_masks.cmake.\n\n#include \"scene/window_masks.h\"\n\nnamespace quorvel::scene::window_masks {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n${body}\n}  // namespace quorvel::scene::window_masks\n")

file(WRITE "${OUTPUT}" "${text}")

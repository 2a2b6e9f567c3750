# quorvel_sources(<out> <patterns> EXCLUDE <sub-folders or files>)
# Every file under the current folder matching the patterns, less those in the named
# sub-folders (a sub-folder that is a library or test program of its own) and the named files.
function(quorvel_sources out)
    cmake_parse_arguments(ARG "" "" "PATTERNS;EXCLUDE" ${ARGN})
    set(globs)
    foreach(pattern ${ARG_PATTERNS})
        list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    endforeach()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
    foreach(dir ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}(/|$)")
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# quorvel_library(<name> [EXCLUDE <sub-folders>...] [DEPS <targets>...])
# One static library per folder under src/: target quorvel_<name>, every .cpp of the folder
# (sub-folders included, but those named by EXCLUDE). Dependencies point down the layering only.
function(quorvel_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    quorvel_sources(sources PATTERNS *.cpp *.c EXCLUDE ${ARG_EXCLUDE})
    if(NOT sources)
        # A layer whose first sources are still being written: headers only for now.
        add_library(quorvel_${name} INTERFACE)
        target_include_directories(quorvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(quorvel_${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(quorvel_${name} STATIC ${sources})
    target_include_directories(quorvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quorvel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorvel_tests(<name> [EXCLUDE <sub-folders>...] [DEPS <targets>...])
# One test program per folder under tests/: every *_test.cpp of the folder (but the sub-folders
# named by EXCLUDE), linked with the fixture writers and GoogleTest; each test suite becomes
# one CTest test named <name>.<suite> (see cmake/suite_tests.cmake).
function(quorvel_tests name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    quorvel_sources(sources PATTERNS *_test.cpp EXCLUDE ${ARG_EXCLUDE})
    if(NOT sources)
        return()
    endif()
    add_executable(quorvel_${name}_tests ${sources})
    target_link_libraries(quorvel_${name}_tests PRIVATE ${ARG_DEPS} quorvel_test_support
                          GTest::gtest GTest::gmock GTest::gtest_main)
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/quorvel_${name}_suites.cmake)
    add_custom_command(TARGET quorvel_${name}_tests POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:quorvel_${name}_tests>
                -D PREFIX=${name} -D OUTPUT=${suites}
                -P ${PROJECT_SOURCE_DIR}/cmake/suite_tests.cmake
        BYPRODUCTS ${suites} VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/quorvel_${name}_suites_include.cmake)
    file(WRITE ${include_file}
         "if(EXISTS [=[${suites}]=])\n"
         "    include([=[${suites}]=])\n"
         "else()\n"
         "    add_test([=[${name}_NOT_BUILT]=] [=[${name}_NOT_BUILT]=])\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# quorvel_bench(<name> [EXCLUDE <sub-folders>...] [DEPS <targets>...])
# One benchmark program per folder under bench/.
function(quorvel_bench name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    quorvel_sources(sources PATTERNS *.cpp EXCLUDE ${ARG_EXCLUDE})
    if(NOT sources)
        return()
    endif()
    add_executable(quorvel_${name}_bench ${sources})
    target_include_directories(quorvel_${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
    target_link_libraries(quorvel_${name}_bench PRIVATE ${ARG_DEPS} quorvel_test_support
                          quorvel_bench_support benchmark::benchmark benchmark::benchmark_main)
endfunction()

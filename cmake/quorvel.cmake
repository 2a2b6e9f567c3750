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

# Unity builds. Most of the sanitizer build's time went into emitting, in every file, the same
# inline and template functions (std::variant's machinery behind each layer's Error and the
# world's ActorAction above all). Compiled together, the files of one folder emit them once per
# batch of at most QUORVEL_UNITY_BATCH files. Batches never span folders, so a file added to one
# folder leaves the batches (and the compiler cache's entries) of the others as they were.
#
# Files of a batch share one translation unit: what one of them keeps to itself (a helper or a
# constant in its anonymous namespace, a static function, a macro it does not #undef) the files
# after it see. cmake/unity_check.py keeps two files apart when one defines such a name and the
# other defines or uses it, and compiles a file with a namespace-scope 'using namespace' or
# 'using enum' on its own; before the batches compile, the build checks that this still holds,
# and when an edit has broken it, says where and forms the batches anew on the next build. A
# file whose headers change what the names of the files after it mean is kept out of the
# batches with CMake's SKIP_UNITY_BUILD_INCLUSION source property; a target that cannot be
# batched at all takes NO_UNITY. A file must still include what it uses: builds without
# QUORVEL_UNITY compile each file on its own.
#
# quorvel_unity(<target> <sources>...): compiles the given sources of the target in batches.
function(quorvel_unity target)
    list(FILTER ARGN INCLUDE REGEX "\\.cpp$")
    if(NOT QUORVEL_UNITY OR NOT ARGN)
        return()
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
    # The check touches this file to make the next build configure, and so regroup, again.
    set(regroup ${dir}/regroup)
    if(NOT EXISTS ${regroup})
        file(MAKE_DIRECTORY ${dir})
        file(TOUCH ${regroup})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${regroup})
    add_custom_command(OUTPUT ${dir}/checked
        COMMAND ${QUORVEL_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/unity_check.py check
                ${dir}/batches.cmake ${dir}/checked ${regroup}
        DEPENDS ${dir}/batches.cmake ${PROJECT_SOURCE_DIR}/cmake/unity_check.py ${ARGN}
        COMMENT "Checking the file-local names of ${target}'s unity batches" VERBATIM)
    # A target of its own: a custom command of the library would wait for the libraries it
    # links, and so would its compiles.
    add_custom_target(${target}_unity_check DEPENDS ${dir}/checked)
    add_dependencies(${target} ${target}_unity_check)
    # The batches of every target are formed at the end of the configuration, in one run.
    set_property(GLOBAL APPEND PROPERTY QUORVEL_UNITY_TARGETS ${target})
    set_property(TARGET ${target} PROPERTY QUORVEL_UNITY_DIR ${dir})
    set_property(TARGET ${target} PROPERTY QUORVEL_UNITY_SOURCES ${ARGN})
    get_property(deferred GLOBAL PROPERTY QUORVEL_UNITY_DEFERRED)
    if(NOT deferred)
        set_property(GLOBAL PROPERTY QUORVEL_UNITY_DEFERRED ON)
        cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorvel_unity_batches)
    endif()
endfunction()

function(quorvel_unity_batches)
    get_property(targets GLOBAL PROPERTY QUORVEL_UNITY_TARGETS)
    set(request "")
    foreach(target ${targets})
        get_property(dir TARGET ${target} PROPERTY QUORVEL_UNITY_DIR)
        get_property(sources TARGET ${target} PROPERTY QUORVEL_UNITY_SOURCES)
        foreach(source ${sources})
            # A file can be kept out of the batches as CMake's own unity builds allow.
            get_source_file_property(alone ${source} TARGET_DIRECTORY ${target}
                                     SKIP_UNITY_BUILD_INCLUSION)
            if(NOT alone)
                string(APPEND request "${dir}/batches.cmake\t${source}\n")
            endif()
        endforeach()
    endforeach()
    set(request_file ${PROJECT_BINARY_DIR}/unity_request.txt)
    file(WRITE ${request_file} "${request}")
    execute_process(
        COMMAND ${QUORVEL_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/unity_check.py group
                ${QUORVEL_UNITY_BATCH} ${request_file}
        COMMAND_ERROR_IS_FATAL ANY)
    foreach(target ${targets})
        get_property(dir TARGET ${target} PROPERTY QUORVEL_UNITY_DIR)
        include(${dir}/batches.cmake)
        if(quorvel_unity_batches EQUAL 0)
            continue()
        endif()
        math(EXPR last "${quorvel_unity_batches} - 1")
        foreach(index RANGE ${last})
            set_source_files_properties(${quorvel_unity_batch_${index}} TARGET_DIRECTORY ${target}
                                        PROPERTIES UNITY_GROUP ${index})
        endforeach()
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endforeach()
endfunction()

# quorvel_library(<name> [NO_UNITY] [EXCLUDE <sub-folders>...] [DEPS <targets>...])
# One static library per folder under src/: target quorvel_<name>, every .cpp of the folder
# (sub-folders included, but those named by EXCLUDE). Dependencies point down the layering only.
function(quorvel_library name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;EXCLUDE" ${ARGN})
    quorvel_sources(sources PATTERNS *.cpp *.c EXCLUDE ${ARG_EXCLUDE})
    if(NOT sources)
        # A layer whose first sources are still being written: headers only for now.
        add_library(quorvel_${name} INTERFACE)
        target_include_directories(quorvel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(quorvel_${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(quorvel_${name} STATIC ${sources})
    if(NOT ARG_NO_UNITY)
        quorvel_unity(quorvel_${name} ${sources})
    endif()
    target_include_directories(quorvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quorvel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# quorvel_tests(<name> [NO_UNITY] [EXCLUDE <sub-folders>...] [DEPS <targets>...])
# One test program per folder under tests/: every *_test.cpp of the folder (but the sub-folders
# named by EXCLUDE), linked with the fixture writers and GoogleTest; each test suite becomes
# one CTest test named <name>.<suite> (see cmake/suite_tests.cmake).
function(quorvel_tests name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;EXCLUDE" ${ARGN})
    quorvel_sources(sources PATTERNS *_test.cpp EXCLUDE ${ARG_EXCLUDE})
    if(NOT sources)
        return()
    endif()
    add_executable(quorvel_${name}_tests ${sources})
    if(NOT ARG_NO_UNITY)
        quorvel_unity(quorvel_${name}_tests ${sources})
    endif()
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

# quorvel_bench(<name> [NO_UNITY] [EXCLUDE <sub-folders>...] [DEPS <targets>...])
# One benchmark program per folder under bench/.
function(quorvel_bench name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;EXCLUDE" ${ARGN})
    quorvel_sources(sources PATTERNS *.cpp EXCLUDE ${ARG_EXCLUDE})
    if(NOT sources)
        return()
    endif()
    add_executable(quorvel_${name}_bench ${sources})
    if(NOT ARG_NO_UNITY)
        quorvel_unity(quorvel_${name}_bench ${sources})
    endif()
    target_include_directories(quorvel_${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
    target_link_libraries(quorvel_${name}_bench PRIVATE ${ARG_DEPS} quorvel_test_support
                          quorvel_bench_support benchmark::benchmark benchmark::benchmark_main)
endfunction()

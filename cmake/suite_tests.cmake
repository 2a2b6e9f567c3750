# Writes the CTest tests of one GoogleTest program, one test per test suite: every case of a
# suite runs in one process. A process of a sanitizer build costs about a second to start
# (several seconds when it opens a GPU device with validation layers), far more than most
# cases take, so one process per case would spend most of a test run starting processes.
#
#   cmake -D EXECUTABLE=<program> -D PREFIX=<name> -D OUTPUT=<file> -P suite_tests.cmake
#
# Test names are <PREFIX>.<suite>; run one case with ctest -R <PREFIX>.<suite> or the program
# itself with --gtest_filter.

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed: ${status}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a dot ("Suite." or
    # "Prefix/Suite." with an optional comment); case lines are indented.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
        set(suite "${CMAKE_MATCH_1}")
        set(test "${PREFIX}.${suite}")
        string(APPEND content
               "add_test([=[${test}]=] [=[${EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
               "set_tests_properties([=[${test}]=] PROPERTIES ENVIRONMENT QUORVEL_TEST=1)\n")
    endif()
endforeach()
file(WRITE "${OUTPUT}" "${content}")

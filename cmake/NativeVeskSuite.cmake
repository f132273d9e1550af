# native_vesk_add_suite(<name> TOOL <path> [EXPECTATIONS <file>]
#                       [TEST_PREFIX <prefix>] [NO_TESTS])
#
# Builds the suite executable <name> with its tool path fixed to <path> (an
# absolute path or a generator expression such as $<TARGET_FILE:my_vesk>),
# and with EXPECTATIONS the expectations file it judges each case by unless
# its command line or NATIVE_VESK_EXPECTATIONS names another (a relative path
# is taken from the current source folder; the file is read when the suite
# runs, so it may change without a rebuild), and registers each of its cases as a CTest test <prefix><case> (prefix
# "native_vesk." by default) that runs `<name> <case> --exact`, labelled
# native_vesk. The cases are found after each build from the executable's own
# `--list`, so the tests always match the executable. The background-poll
# cases get a TIMEOUT above their own bounds. NO_TESTS registers nothing.
# Registering needs no test framework; the project enables testing in its top
# folder (enable_testing(), whatever BUILD_TESTING says) so that
# `ctest --test-dir <build>` finds the cases.
#
# Used by this project's own build and by the installed package alike.
include_guard(GLOBAL)

set(_native_vesk_module_dir "${CMAKE_CURRENT_LIST_DIR}")
if(NOT DEFINED NATIVE_VESK_SUITE_MAIN_IN)
  set(NATIVE_VESK_SUITE_MAIN_IN "${_native_vesk_module_dir}/suite_main.cpp.in")
endif()

# The cases that keep a poll running in the background: each waits at most
# 10 s for its poll to end, after fixed waits of up to 2 s.
set(NATIVE_VESK_POLL_CASES native_poll_and_deliver deferred_send_does_not_wake_idle_poll)
set(NATIVE_VESK_POLL_CASE_TIMEOUT 60)

function(native_vesk_add_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_TESTS" "TOOL;TEST_PREFIX;EXPECTATIONS" "")
  if(NOT arg_TOOL)
    message(FATAL_ERROR "native_vesk_add_suite(${name}): TOOL <path> is required")
  endif()
  if(NOT DEFINED arg_TEST_PREFIX)
    set(arg_TEST_PREFIX "native_vesk.")
  endif()

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated/${name}_main.cpp")
  set(NATIVE_VESK_TOOL_PATH "${arg_TOOL}")
  set(NATIVE_VESK_EXPECTATIONS_PATH "")
  if(arg_EXPECTATIONS)
    get_filename_component(NATIVE_VESK_EXPECTATIONS_PATH "${arg_EXPECTATIONS}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  configure_file("${NATIVE_VESK_SUITE_MAIN_IN}" "${generated}.in" @ONLY)
  file(GENERATE OUTPUT "${generated}" INPUT "${generated}.in")
  add_executable(${name} "${generated}")
  target_link_libraries(${name} PRIVATE native_vesk::suite)
  if(TARGET native_vesk_warnings)
    target_link_libraries(${name} PRIVATE native_vesk_warnings)
  endif()
  if(NOT arg_NO_TESTS)
    _native_vesk_register_cases(${name} "${arg_TEST_PREFIX}")
  endif()
endfunction()

# After every build of <name>, writes the CTest file of its cases; CTest
# reads it through a small include that tolerates a suite not built yet.
function(_native_vesk_register_cases name prefix)
  # A cross-built suite cannot list its cases on the build machine: it is
  # one test, the whole run, started through the emulator (wine for a
  # Windows tree), with the suite's own report as its output.
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${prefix}all COMMAND ${name})
    set_tests_properties(${prefix}all PROPERTIES LABELS native_vesk)
    return()
  endif()
  set(cases_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  list(JOIN NATIVE_VESK_POLL_CASES "," poll_cases)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            "-DSUITE=$<TARGET_FILE:${name}>"
            "-DPREFIX=${prefix}"
            "-DOUT=${cases_file}"
            "-DPOLL_CASES=${poll_cases}"
            "-DPOLL_TIMEOUT=${NATIVE_VESK_POLL_CASE_TIMEOUT}"
            -P "${_native_vesk_module_dir}/NativeVeskDiscover.cmake"
    BYPRODUCTS "${cases_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${cases_file}\")\n"
    "  include(\"${cases_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

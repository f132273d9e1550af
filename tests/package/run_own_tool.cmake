# cmake -DPROJECT=<this project's source> -DCONSUMER=<consumer project>
#       -DWORK=<scratch> -DCXX=<compiler> [-DBUILD_OPTIONS=<a;b>]
#       -P run_own_tool.cmake
# BUILD_OPTIONS are the calling build's own (build type, sanitizers). The
# suite is built as scripts/suite.sh builds it for a tool: one unit per
# library, without warnings as errors (a user's build never breaks on ours;
# the calling tree checks them file by file).
#
# The route of a developer who has only a tool of their own, here a small
# script that is not the reference tool: a suite built for it the way
# scripts/suite.sh builds one (the suite alone, the project's tests off, no
# GoogleTest), its cases as CTest tests, the suite's install component on its
# own, and the installed package and the build tree's package, each used by a
# project of theirs; the tool's known failure in an expectations file that
# the build (VESK_EXPECTATIONS) and the package (EXPECTATIONS) hand the suite.
# The policies of today: a quoted word in if() is never read as a variable
# (the loops below leave one named `installed`), and a loop's variable ends
# with its loop.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/run_command.cmake")

function(expect_match text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "expected ${what}:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
set(suite_build "${WORK}/build-tool")
set(prefix "${WORK}/prefix")

# Sets a listener up as the contract asks, stops any, and delivers with the
# wrong marker.
set(tool "${WORK}/tool/my-vesk")
file(WRITE "${tool}" [=[#!/bin/sh
case "$1" in
  setup) mkdir -p "$ZEM_HOME/veskery/$2" && : > "$ZEM_HOME/veskery/$2/ready"
         echo "READY:$2" >&2 ;;
  stop) echo "STOPPED:$2" >&2 ;;
  deliver) echo "DELIVERED" >&2 ;;
  *) echo "my-vesk: $1 is not built yet" >&2; exit 2 ;;
esac
]=])
file(CHMOD "${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The failure the tool is known for, which the suite built with the file
# and the build tree's package given it accept.
set(expectations "${WORK}/my-vesk.expect")
file(WRITE "${expectations}"
     "native_deliver fail \"deliver stderr should contain 'SENT:recvr'\" -- no SENT marker yet\n")

# The suite alone, as scripts/suite.sh builds it for VESK_TOOL.
run("${PROJECT}/scripts/build.sh" "${suite_build}" "-DCMAKE_CXX_COMPILER=${CXX}" ${BUILD_OPTIONS}
    "-DVESK_TOOL=${tool}" "-DVESK_EXPECTATIONS=${expectations}"
    -DBUILD_TESTING=OFF -DNATIVE_VESK_QUICK_BUILD=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -- native_vesk)
if(EXISTS "${suite_build}/vesk")
  message(FATAL_ERROR "building the suite built the reference tool as well")
endif()

# Its cases are CTest tests named for a tool of the user's.
run("${CMAKE_CTEST_COMMAND}" --test-dir "${suite_build}" -N)
expect_match("${output}" "configured_tool\\.native_setup\n.*Total Tests: 22\n"
             "22 configured_tool tests")
run("${CMAKE_CTEST_COMMAND}" --test-dir "${suite_build}" -R "^configured_tool\\.native_setup$")
expect_match("${output}" "0 tests failed out of 1\n" "configured_tool.native_setup to pass")
run("${CMAKE_CTEST_COMMAND}" --test-dir "${suite_build}" -R "^configured_tool\\.native_deliver$")
expect_match("${output}" "0 tests failed out of 1\n"
             "configured_tool.native_deliver, an expected failure, to pass")

# The suite's component on its own; a plain install leaves the tool out too.
run("${CMAKE_COMMAND}" --install "${suite_build}" --component suite --prefix "${prefix}")
run("${CMAKE_COMMAND}" --install "${suite_build}" --prefix "${WORK}/plain_prefix")
foreach(root IN ITEMS "${prefix}" "${WORK}/plain_prefix")
  foreach(installed bin/native_vesk lib/cmake/native_vesk/native_vesk-config.cmake)
    if(NOT EXISTS "${root}/${installed}")
      message(FATAL_ERROR "the install to ${root} left no ${installed}")
    endif()
  endforeach()
  foreach(absent bin/vesk lib/cmake/native_vesk/native_vesk-tool-targets.cmake)
    if(EXISTS "${root}/${absent}")
      message(FATAL_ERROR "the install to ${root} holds the reference tool's ${absent}")
    endif()
  endforeach()
endforeach()

set(configure "${CMAKE_COMMAND}" -S "${CONSUMER}" -G Ninja "-DCMAKE_CXX_COMPILER=${CXX}")

# Without the tool component, asking for it is refused by name.
execute_process(COMMAND ${configure} -B "${WORK}/wants_tool" "-DCMAKE_PREFIX_PATH=${prefix}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "tool")
  message(FATAL_ERROR "find_package(native_vesk COMPONENTS tool) without it (${status}):\n${out}")
endif()

# A project of the developer's, with the installed suite component and with
# the build tree, builds a suite for their tool whose 22 cases CTest runs.
foreach(route IN ITEMS installed build_tree)
  set(build "${WORK}/consumer_${route}")
  if(route STREQUAL "installed")
    set(find "-DCMAKE_PREFIX_PATH=${prefix}")
  else()
    set(find "-Dnative_vesk_DIR=${suite_build}" "-DCONSUMER_EXPECTATIONS=${expectations}")
  endif()
  run(${configure} -B "${build}" ${find} "-DCONSUMER_TOOL=${tool}")
  run("${CMAKE_COMMAND}" --build "${build}")
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N -L native_vesk)
  expect_match("${output}" "Total Tests: 22\n" "22 tests labelled native_vesk (${route})")
  run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -R "^native_vesk\\.native_setup$")
  expect_match("${output}" "0 tests failed out of 1\n" "native_setup to pass (${route})")
endforeach()
run("${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}/consumer_build_tree"
    -R "^native_vesk\\.native_deliver$")
expect_match("${output}" "0 tests failed out of 1\n"
             "native_deliver, expected to fail by the consumer's file, to pass")

# A case the tool fails says what it looked for, and where, after its message.
execute_process(
  COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}/consumer_installed"
          -R "^native_vesk\\.native_deliver$" --output-on-failure
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "native_deliver passed against a tool that prints no SENT marker:\n${out}")
endif()
foreach(shown IN ITEMS
        "\ndeliver stderr should contain 'SENT:recvr', got: DELIVERED\n# looked for \"SENT:recvr\" in the stderr of `my-vesk deliver recvr senderid`: not found\nrerun: ")
  string(FIND "${out}" "${shown}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the failure does not show:\n${shown}\nit shows:\n${out}")
  endif()
endforeach()
message(STATUS "own tool: suite alone, 22 CTest cases, suite component, both packages, "
               "an expectations file through the build and the package")

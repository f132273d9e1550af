# cmake -DBUILD_DIR=<this build> [-DTOOL=<the build's VESK_TOOL>]
#       -DSOURCE=<consumer project> -DWORK=<scratch> -DCXX=<compiler>
#       [-DLAUNCHER=<compiler launcher>] -P run_consumer.cmake
#
# Installs this build to a scratch prefix, then configures, builds and tests
# the consumer project against it: every case a CTest test, all passing, and
# one case selectable alone. A build for the bundled tool installs it too and
# the consumer checks it through the package's tool component; a build for
# another tool (TOOL) installs the suite alone and the consumer checks TOOL.
include("${CMAKE_CURRENT_LIST_DIR}/run_command.cmake")

file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(build "${WORK}/build")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
set(expected bin/native_vesk lib/cmake/native_vesk/native_vesk-config.cmake)
if(TOOL)
  if(EXISTS "${prefix}/bin/vesk")
    message(FATAL_ERROR "the install of a build for ${TOOL} left the bundled bin/vesk")
  endif()
else()
  list(APPEND expected bin/vesk)
endif()
foreach(installed IN LISTS expected)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "the install left no ${installed}")
  endif()
endforeach()

set(configure "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G Ninja
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}")
if(TOOL)
  list(APPEND configure "-DCONSUMER_TOOL=${TOOL}")
endif()
if(LAUNCHER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
run(${configure})
run("${CMAKE_COMMAND}" --build "${build}")

run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N -L native_vesk)
if(NOT output MATCHES "Total Tests: 22\n")
  message(FATAL_ERROR "expected 22 tests labelled native_vesk:\n${output}")
endif()
run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -R "^native_vesk\\.native_deliver$"
    --output-on-failure)
if(NOT output MATCHES "0 tests failed out of 1\n")
  message(FATAL_ERROR "expected native_vesk.native_deliver alone:\n${output}")
endif()
run("${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -j2 --output-on-failure)
if(NOT output MATCHES "100% tests passed, 0 tests failed out of 22\n")
  message(FATAL_ERROR "expected all 22 cases to pass:\n${output}")
endif()
message(STATUS "consumer project: 22 cases registered and passing")

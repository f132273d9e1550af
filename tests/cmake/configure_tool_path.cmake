# cmake -DSOURCE=<project> -DWORK=<scratch> -DBUILD=<build dir> -DTOOL=<VESK_TOOL>
#       -DEXPECTED=<problem text, empty: accepted> -DCXX=<compiler>
#       -P configure_tool_path.cmake
#
# Configures the project with VESK_TOOL=<TOOL>. With a problem text expected,
# the configure must fail and its message name the path and the problem;
# without one it must succeed with the project's tests off and GoogleTest and
# Google Benchmark hidden from it.
cmake_minimum_required(VERSION 3.25)

# The fixtures the refusals point at: a folder and a file without execute
# permission.
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/not_executable_vesk" "#!/bin/sh\nexit 0\n")
file(CHMOD "${WORK}/not_executable_vesk" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${BUILD}")

# A relative path is given from inside the scratch folder, where CMake would
# have resolved it against a file that does exist.
file(WRITE "${WORK}/vesk" "#!/bin/sh\nexit 0\n")
file(CHMOD "${WORK}/vesk" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja
          "-DCMAKE_CXX_COMPILER=${CXX}" "-DVESK_TOOL=${TOOL}" -DBUILD_TESTING=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  WORKING_DIRECTORY "${WORK}"
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
# CMake wraps long messages; the path and the problem are read unwrapped.
string(REGEX REPLACE "\n +" " " message "${errors}")

if(EXPECTED STREQUAL "")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring with VESK_TOOL=${TOOL} failed:\n${output}${errors}")
  endif()
  file(STRINGS "${BUILD}/CMakeCache.txt" cached REGEX "^VESK_TOOL:")
  if(NOT cached STREQUAL "VESK_TOOL:STRING=${TOOL}")
    message(FATAL_ERROR "VESK_TOOL was cached as '${cached}', not as given: ${TOOL}")
  endif()
  return()
endif()

if(status EQUAL 0)
  message(FATAL_ERROR "configuring with VESK_TOOL=${TOOL} succeeded; expected it refused "
                      "because it ${EXPECTED}:\n${output}${errors}")
endif()
foreach(needle IN ITEMS "VESK_TOOL '${TOOL}'" "${EXPECTED}")
  string(FIND "${message}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the refusal does not say \"${needle}\":\n${errors}")
  endif()
endforeach()

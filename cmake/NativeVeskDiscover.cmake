# cmake -DSUITE=<executable> -DPREFIX=<prefix> -DOUT=<file>
#       -DPOLL_CASES=<a,b> -DPOLL_TIMEOUT=<seconds> -P NativeVeskDiscover.cmake
#
# Lists the suite's cases (`--list --format terse`: one "NAME: test" line
# each) and writes a CTest file with one test per case.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${SUITE}" --list --format terse
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the cases of ${SUITE} failed (${status}): ${errors}")
endif()

string(REPLACE "," ";" poll_cases "${POLL_CASES}")
math(EXPR case_limit "${POLL_TIMEOUT} - 10")
string(REPLACE "\n" ";" lines "${listing}")
set(content "# Written after each build of ${SUITE} from its --list.\n")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z0-9_]+): test$")
    continue()
  endif()
  set(case "${CMAKE_MATCH_1}")
  set(test "${PREFIX}${case}")
  string(APPEND content "add_test([==[${test}]==] [==[${SUITE}]==] [==[${case}]==] --exact)\n")
  # A case that hangs fails in its own report, with its processes ended,
  # before CTest's TIMEOUT would kill the suite unreported.
  set(properties "LABELS native_vesk ENVIRONMENT NATIVE_VESK_CASE_TIMEOUT=${case_limit}")
  if(case IN_LIST poll_cases)
    string(APPEND properties " TIMEOUT ${POLL_TIMEOUT}")
  endif()
  string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES ${properties})\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${SUITE} --list named no case:\n${listing}")
endif()
file(WRITE "${OUT}" "${content}")

# GoogleTest for the project's own tests: the system's package, or, where
# there is none for the target (a cross-build for Windows: no distribution
# ships GoogleTest built with mingw-w64), built here from its sources, by
# default Debian's copy in /usr/src/googletest (package googletest).
if(NOT WIN32)
  find_package(GTest REQUIRED)
  return()
endif()
find_package(GTest QUIET)
if(GTest_FOUND)
  return()
endif()
set(NATIVE_VESK_GTEST_SOURCE "/usr/src/googletest" CACHE PATH
    "GoogleTest's sources, built with the tests where no GoogleTest package is found")
if(NOT EXISTS "${NATIVE_VESK_GTEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "no GoogleTest package and no GoogleTest sources in "
                      "${NATIVE_VESK_GTEST_SOURCE} (set NATIVE_VESK_GTEST_SOURCE)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${NATIVE_VESK_GTEST_SOURCE}" googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()

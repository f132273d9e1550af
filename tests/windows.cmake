# The tests of a Windows tree (cross-built with mingw-w64 and run under wine,
# or built on Windows): those of the layers ported so far, with GoogleTest
# built from its sources, which Debian ships for this.
set(NATIVE_VESK_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH
    "GoogleTest's source folder, for a tree whose system has no GoogleTest library")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${NATIVE_VESK_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
add_subdirectory(process)

# native_vesk_system_sources(<target> <source>...)
#
# Adds to <target> the sources meant for the system being built. A source's
# suffix says which systems compile it:
#   *_posix.cpp     plain POSIX (and flock), on every POSIX system, Linux too;
#                   no call only Linux or glibc has (eventfd, signalfd, pidfd,
#                   inotify, openat2, renameat2, pipe2, accept4, prctl, /proc,
#                   sigabbrev_np, ...);
#   *_linux.cpp     what only Linux (or glibc) has, on Linux alone;
#   *_portable.cpp  the plain-POSIX stand-in for a *_linux.cpp unit, on the
#                   other POSIX systems instead of it;
#   *_windows.cpp   Win32, on Windows alone;
#   no suffix       every system.
# A test's source adds _test to the suffix (host_windows_test.cpp).
#
# NATIVE_VESK_LINUX_UNITS says whether this build takes the *_linux.cpp units
# (ON) or their *_portable.cpp stand-ins (OFF); it is ON when building for
# Linux unless NATIVE_VESK_POSIX_ONLY asks for the stand-ins there too.
if(NOT DEFINED NATIVE_VESK_LINUX_UNITS)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(NATIVE_VESK_LINUX_UNITS ON)
  else()
    set(NATIVE_VESK_LINUX_UNITS OFF)
  endif()
endif()

function(native_vesk_system_sources target)
  set(posix OFF)
  if(NOT WIN32)
    set(posix ON)
  endif()
  set(linux_units OFF)
  set(portable_parts OFF)
  if(posix AND NATIVE_VESK_LINUX_UNITS)
    set(linux_units ON)
  elseif(posix)
    set(portable_parts ON)
  endif()
  foreach(source IN LISTS ARGN)
    get_filename_component(stem "${source}" NAME_WE)
    set(wanted ON)
    if(stem MATCHES "_windows(_test)?$")
      set(wanted ${WIN32})
    elseif(stem MATCHES "_posix(_test)?$")
      set(wanted ${posix})
    elseif(stem MATCHES "_linux(_test)?$")
      set(wanted ${linux_units})
    elseif(stem MATCHES "_portable(_test)?$")
      set(wanted ${portable_parts})
    endif()
    if(wanted)
      target_sources(${target} PRIVATE "${source}")
    endif()
  endforeach()
endfunction()

# cmake -DNM=<nm> -DFILES=<file|file|...> -P linux_only_symbols.cmake
#
# Fails when one of FILES (executables, static libraries) calls something
# only Linux or glibc has. Headers cannot show it (g++ always defines
# _GNU_SOURCE), so the files' undefined symbols are read. `syscall` is in the
# list as the way around it (SYS_openat2, SYS_pidfd_open, ...).
cmake_minimum_required(VERSION 3.25)
set(denied
  # signals, events and processes by descriptor
  signalfd eventfd eventfd_read eventfd_write timerfd_create timerfd_settime
  pidfd_open pidfd_send_signal pidfd_getfd
  # a signal taken with a time bound or its details: macOS has sigwait alone
  sigtimedwait sigwaitinfo
  epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait epoll_pwait2
  inotify_init inotify_init1 inotify_add_watch inotify_rm_watch fanotify_init
  # files
  openat2 renameat2 statx name_to_handle_at copy_file_range splice memfd_create
  # descriptors made in one step where plain POSIX (and macOS) has two
  pipe2 dup3 accept4
  # processes
  prctl clone clone3 unshare setns gettid sched_getaffinity prlimit prlimit64
  close_range closefrom posix_spawn_file_actions_addclosefrom_np
  # glibc's own
  sigabbrev_np sigdescr_np strerrorname_np strerrordesc_np getauxval secure_getenv
  get_nprocs pthread_getattr_np
  # randomness: getentropy is what every system has
  getrandom
  # the way around all of the above
  syscall)

if(NOT NM OR NOT FILES)
  message(FATAL_ERROR "linux_only_symbols.cmake: give NM and FILES")
endif()
string(REPLACE "|" ";" FILES "${FILES}")
set(found "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND "${NM}" -u "${file}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${file} failed (${status}): ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "  U name", "  U name@GLIBC_2.27" or, on Mach-O, "_name".
    if(NOT line MATCHES "([A-Za-z_][A-Za-z0-9_]*)(@.*)?[ \t]*$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^_" "" bare "${symbol}")
    foreach(name IN ITEMS "${symbol}" "${bare}")
      if(name IN_LIST denied)
        list(APPEND found "${file}: ${name}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES found)
if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "Linux-only calls in a POSIX-only build:\n  ${shown}")
endif()
list(LENGTH FILES count)
message(STATUS "no Linux-only call in ${count} files")

# native_vesk_check_tool_path(<variable>)
#
# Refuses to configure unless the path in <variable> names an executable
# regular file by an absolute path: FATAL_ERROR with the path and what is
# wrong with it. The check is made when the build is configured so that a
# mistyped path shows once, here, instead of as a failure of every case.
include_guard(GLOBAL)

function(native_vesk_check_tool_path variable)
  set(path "${${variable}}")
  set(problem "")
  if(NOT IS_ABSOLUTE "${path}")
    set(problem "is not an absolute path")
  elseif(NOT EXISTS "${path}")
    set(problem "does not exist")
  elseif(IS_DIRECTORY "${path}")
    set(problem "is a directory, not an executable file")
  elseif(NOT CMAKE_HOST_WIN32)
    # test(1) answers as exec would for this user: a regular file, executable.
    # A Windows host has no test(1) and no execute bit: there an existing
    # file that is no directory is what the suite's own look before a run
    # asks too.
    execute_process(COMMAND test -f "${path}" RESULT_VARIABLE not_regular)
    execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
    if(NOT not_regular EQUAL 0)
      set(problem "is not a regular file")
    elseif(NOT not_executable EQUAL 0)
      set(problem "is not executable (no execute permission)")
    endif()
  endif()
  if(problem)
    message(FATAL_ERROR "${variable} '${path}' ${problem}. "
                        "Give the absolute path of the vesk executable to check.")
  endif()
endfunction()

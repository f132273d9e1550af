# Installation, in two components:
#   suite  bin/native_vesk, the suite's libraries, the headers a suite
#          executable needs and the CMake package lib/cmake/native_vesk
#          (find_package(native_vesk), native_vesk_add_suite);
#   tool   bin/vesk, the reference tool, and its imported target
#          native_vesk::vesk (find_package(native_vesk COMPONENTS tool)).
# Each installs on its own (cmake --install BUILD --component suite). A build
# for a tool of the user's (VESK_TOOL) does not build the reference tool
# unless asked, so there a plain install leaves the tool component out.
#
# The build tree holds a package of its own as well: native_vesk_DIR set to
# the build folder finds the suite's libraries where they were built.
include(CMakePackageConfigHelpers)

set(_native_vesk_package_dir lib/cmake/native_vesk)

set_target_properties(native_vesk_suite PROPERTIES EXPORT_NAME suite)
set_target_properties(native_vesk_cases PROPERTIES EXPORT_NAME cases)
set_target_properties(native_vesk_explore PROPERTIES EXPORT_NAME explore)
set_target_properties(native_vesk_frame PROPERTIES EXPORT_NAME frame)
set_target_properties(native_vesk_harness PROPERTIES EXPORT_NAME harness)
set_target_properties(native_vesk_harness_platform PROPERTIES EXPORT_NAME harness_platform)
set_target_properties(native_vesk_process PROPERTIES EXPORT_NAME process)
set_target_properties(native_vesk_files PROPERTIES EXPORT_NAME files)
set_target_properties(native_vesk_warnings PROPERTIES EXPORT_NAME warnings)

# The suite component.
install(TARGETS native_vesk RUNTIME DESTINATION bin COMPONENT suite)
install(TARGETS native_vesk_suite native_vesk_cases native_vesk_explore native_vesk_frame
                native_vesk_harness
                native_vesk_harness_platform native_vesk_process native_vesk_files
                native_vesk_warnings
        EXPORT native_vesk_targets
        ARCHIVE DESTINATION lib COMPONENT suite)
install(FILES native_vesk.hpp DESTINATION include COMPONENT suite)
install(FILES harness/case/case.hpp harness/case/case_context.hpp harness/case/case_resources.hpp
              harness/case/result.hpp harness/case/source_location.hpp harness/case/transcript.hpp
        DESTINATION include/harness/case COMPONENT suite)
install(FILES harness/guardian/guardian_link.hpp
        DESTINATION include/harness/guardian COMPONENT suite)
install(FILES process/environment.hpp process/group.hpp process/native_handle.hpp
              process/thread_start.hpp process/unique_fd.hpp process/unique_handle_windows.hpp
        DESTINATION include/process COMPONENT suite)
install(EXPORT native_vesk_targets NAMESPACE native_vesk::
        FILE native_vesk-targets.cmake DESTINATION ${_native_vesk_package_dir}
        COMPONENT suite)

set(_native_vesk_package_files
    "${PROJECT_SOURCE_DIR}/cmake/NativeVeskSuite.cmake"
    "${PROJECT_SOURCE_DIR}/cmake/NativeVeskDiscover.cmake"
    "${PROJECT_SOURCE_DIR}/suite_main.cpp.in")
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/native_vesk-config.cmake.in"
  "${PROJECT_BINARY_DIR}/install/native_vesk-config.cmake"
  INSTALL_DESTINATION ${_native_vesk_package_dir})
install(FILES "${PROJECT_BINARY_DIR}/install/native_vesk-config.cmake"
              ${_native_vesk_package_files}
        DESTINATION ${_native_vesk_package_dir} COMPONENT suite)

# The tool component.
set(_native_vesk_tool_default "")
if(NOT VESK_TOOL STREQUAL "")
  set(_native_vesk_tool_default EXCLUDE_FROM_ALL)
endif()
install(TARGETS vesk EXPORT native_vesk_tool_targets
        RUNTIME DESTINATION bin COMPONENT tool ${_native_vesk_tool_default})
install(EXPORT native_vesk_tool_targets NAMESPACE native_vesk::
        FILE native_vesk-tool-targets.cmake DESTINATION ${_native_vesk_package_dir}
        COMPONENT tool ${_native_vesk_tool_default})

# The build tree's package: the same config beside export files of the
# targets as built, and copies of the files it includes.
export(EXPORT native_vesk_targets NAMESPACE native_vesk::
       FILE "${PROJECT_BINARY_DIR}/native_vesk-targets.cmake")
export(EXPORT native_vesk_tool_targets NAMESPACE native_vesk::
       FILE "${PROJECT_BINARY_DIR}/native_vesk-tool-targets.cmake")
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/native_vesk-config.cmake.in"
  "${PROJECT_BINARY_DIR}/native_vesk-config.cmake"
  INSTALL_DESTINATION "${PROJECT_BINARY_DIR}"
  INSTALL_PREFIX "${PROJECT_BINARY_DIR}")
foreach(file IN LISTS _native_vesk_package_files)
  get_filename_component(name "${file}" NAME)
  configure_file("${file}" "${PROJECT_BINARY_DIR}/${name}" COPYONLY)
endforeach()

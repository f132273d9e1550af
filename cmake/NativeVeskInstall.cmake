# Installation: bin/native_vesk, bin/vesk (the reference tool), the suite's
# libraries and the headers a suite executable needs, and the CMake package
# lib/cmake/native_vesk (find_package(native_vesk), native_vesk_add_suite).
include(CMakePackageConfigHelpers)

set(_native_vesk_package_dir lib/cmake/native_vesk)

set_target_properties(native_vesk_suite PROPERTIES EXPORT_NAME suite)
set_target_properties(native_vesk_cases PROPERTIES EXPORT_NAME cases)
set_target_properties(native_vesk_frame PROPERTIES EXPORT_NAME frame)
set_target_properties(native_vesk_harness PROPERTIES EXPORT_NAME harness)
set_target_properties(native_vesk_process PROPERTIES EXPORT_NAME process)
set_target_properties(native_vesk_warnings PROPERTIES EXPORT_NAME warnings)

install(TARGETS native_vesk RUNTIME DESTINATION bin)
install(TARGETS vesk native_vesk_suite native_vesk_cases native_vesk_frame native_vesk_harness
                native_vesk_process native_vesk_warnings
        EXPORT native_vesk_targets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib)
install(FILES native_vesk.hpp DESTINATION include)
install(FILES harness/case.hpp harness/source_location.hpp DESTINATION include/harness)
install(FILES frame/tool_path.hpp DESTINATION include/frame)
install(EXPORT native_vesk_targets NAMESPACE native_vesk::
        FILE native_vesk-targets.cmake DESTINATION ${_native_vesk_package_dir})

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/native_vesk-config.cmake.in"
  "${PROJECT_BINARY_DIR}/native_vesk-config.cmake"
  INSTALL_DESTINATION ${_native_vesk_package_dir})
install(FILES "${PROJECT_BINARY_DIR}/native_vesk-config.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/NativeVeskSuite.cmake"
              "${PROJECT_SOURCE_DIR}/cmake/NativeVeskDiscover.cmake"
              "${PROJECT_SOURCE_DIR}/suite_main.cpp.in"
        DESTINATION ${_native_vesk_package_dir})

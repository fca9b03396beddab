# Installs the runner as the VornRunner package:
#   <prefix>/include/vorn/runner.h, <prefix>/include/vorn/runner/*.h (the public headers only)
#   <prefix>/lib/libvorn_*.a
#   <prefix>/lib/cmake/VornRunner/ (configuration, version, targets, vorn_discover_tests,
#   vorn_link_whole_archive)
# A consumer calls find_package(VornRunner CONFIG REQUIRED) and links vorn::runner (and
# vorn::main for the provided main).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VornRunner)

foreach(library IN LISTS VORN_RUNNER_LIBRARIES)
  if(NOT library STREQUAL "vorn_runner" AND NOT library STREQUAL "vorn_main")
    string(REGEX REPLACE "^vorn_" "runner_" export_name ${library})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${export_name})
  endif()
endforeach()
install(TARGETS ${VORN_RUNNER_LIBRARIES} EXPORT VornRunnerTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Only the public headers: the runner's own headers under src/ stay in the repository.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vorn
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT VornRunnerTargets NAMESPACE vorn:: DESTINATION ${VORN_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VornRunnerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VornRunnerConfig.cmake
  INSTALL_DESTINATION ${VORN_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornRunnerConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/VornRunnerConfig.cmake
  ${PROJECT_BINARY_DIR}/VornRunnerConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VornDiscoverTests.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VornDiscoverTestsScript.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VornLinkWholeArchive.cmake
  DESTINATION ${VORN_PACKAGE_DIR})

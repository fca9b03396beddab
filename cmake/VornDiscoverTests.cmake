# vorn_discover_tests(<target>
#                     [EXTRA_ARGS <argument>...]
#                     [TEST_PREFIX <prefix>]
#                     [WORKING_DIRECTORY <directory>]
#                     [PROPERTIES <name> <value>...]
#                     [DISCOVERY_TIMEOUT <seconds>])
#
# Adds one CTest test per test and benchmark that the executable <target> registers, named after
# it (with <prefix> in front) and running only that one: `<target> <EXTRA_ARGS> --exact -- <name>`.
# Ignored tests are added too, as disabled tests. The tests are discovered when CTest runs, from
# `<target> --list` and `<target> --list --ignored`, and discovered again whenever the executable
# (or the discovery script) is newer than the last discovery; nothing runs the executable at build
# time, so cross builds work (through CMAKE_CROSSCOMPILING_EMULATOR when CTest runs on the build
# machine).
#
# Every test gets the PROPERTIES (`PROPERTIES TIMEOUT 10 LABELS slow`), a label naming its
# top-level module (`words::counts` is labelled `words`; a name without `::` gets none) after the
# caller's LABELS, and, after the caller's ENVIRONMENT_MODIFICATION, the unsetting of the
# variables with which an engine shards, filters or watches a whole run (TEST_TOTAL_SHARDS,
# TEST_SHARD_INDEX, TEST_SHARD_STATUS_FILE, TESTBRIDGE_TEST_ONLY, TEST_PREMATURE_EXIT_FILE): each
# CTest test runs its one test even when a CI job sets them for all its steps.

function(vorn_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorn_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vorn_discover_tests: ${target} is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()

  # The script lies beside this file; a variable set when this file was included would be out of
  # scope for a caller in another directory (the runner added through add_subdirectory).
  set(discovery_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VornDiscoverTestsScript.cmake")

  # One pair of files per configuration; the include file CTest reads picks the one it runs.
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_vorn")
  set(launcher "")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  if(emulator)
    set(launcher "${emulator}")
  endif()
  file(GENERATE OUTPUT "${base}_include-$<CONFIG>.cmake" CONTENT
"set(VORN_DISCOVERY_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(VORN_DISCOVERY_LAUNCHER [==[${launcher}]==])
set(VORN_DISCOVERY_EXTRA_ARGS [==[${arg_EXTRA_ARGS}]==])
set(VORN_DISCOVERY_PREFIX [==[${arg_TEST_PREFIX}]==])
set(VORN_DISCOVERY_WORKING_DIRECTORY [==[${arg_WORKING_DIRECTORY}]==])
set(VORN_DISCOVERY_PROPERTIES [==[${arg_PROPERTIES}]==])
set(VORN_DISCOVERY_TIMEOUT [==[${arg_DISCOVERY_TIMEOUT}]==])
set(VORN_DISCOVERY_OUTPUT [==[${base}_tests-$<CONFIG>.cmake]==])
if(NOT EXISTS \"\${VORN_DISCOVERY_EXECUTABLE}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
elseif(NOT EXISTS \"\${VORN_DISCOVERY_OUTPUT}\" OR
       \"\${VORN_DISCOVERY_EXECUTABLE}\" IS_NEWER_THAN \"\${VORN_DISCOVERY_OUTPUT}\" OR
       [==[${discovery_script}]==] IS_NEWER_THAN \"\${VORN_DISCOVERY_OUTPUT}\")
  include([==[${discovery_script}]==])
endif()
if(EXISTS \"\${VORN_DISCOVERY_OUTPUT}\")
  include(\"\${VORN_DISCOVERY_OUTPUT}\")
endif()
")
  file(WRITE "${base}_include.cmake"
"if(CTEST_CONFIGURATION_TYPE)
  include(\"${base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake\" OPTIONAL)
else()
  include([==[${base}_include-${CMAKE_BUILD_TYPE}.cmake]==] OPTIONAL)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

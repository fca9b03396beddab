# Run by CTest (from the include file that vorn_discover_tests writes) to list the tests of one
# executable and write the CTest commands that add them to VORN_DISCOVERY_OUTPUT. Names are kept
# out of CMake lists, so that every byte of a name (semicolons and brackets too) survives.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# A bracket argument that holds `text` whatever it contains.
function(_vorn_bracket text out)
  set(level "")
  while(text MATCHES "]${level}]")
    string(APPEND level "=")
  endwhile()
  set(${out} "[${level}[${text}]${level}]" PARENT_SCOPE)
endfunction()

# What `<executable> --list <arguments>` prints: one "<name>: test" or "<name>: benchmark" line
# per entry, then a count line.
function(_vorn_listing out)
  execute_process(
    COMMAND ${VORN_DISCOVERY_LAUNCHER} "${VORN_DISCOVERY_EXECUTABLE}" ${VORN_DISCOVERY_EXTRA_ARGS}
            --list ${ARGN}
    WORKING_DIRECTORY "${VORN_DISCOVERY_WORKING_DIRECTORY}"
    TIMEOUT ${VORN_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vorn_discover_tests: `${VORN_DISCOVERY_EXECUTABLE} --list ${ARGN}` "
      "failed (${status}):\n${listing}${errors}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

_vorn_listing(listing)
_vorn_listing(ignored_listing --ignored)
set(ignored_listing "\n${ignored_listing}")

set(command "")
foreach(argument IN LISTS VORN_DISCOVERY_LAUNCHER)
  _vorn_bracket("${argument}" quoted)
  string(APPEND command "${quoted} ")
endforeach()
_vorn_bracket("${VORN_DISCOVERY_EXECUTABLE}" quoted)
string(APPEND command "${quoted}")
foreach(argument IN LISTS VORN_DISCOVERY_EXTRA_ARGS)
  _vorn_bracket("${argument}" quoted)
  string(APPEND command " ${quoted}")
endforeach()
_vorn_bracket("${VORN_DISCOVERY_WORKING_DIRECTORY}" working_directory)
set(properties "")
foreach(property IN LISTS VORN_DISCOVERY_PROPERTIES)
  _vorn_bracket("${property}" quoted)
  string(APPEND properties " ${quoted}")
endforeach()

set(script "")
while(NOT listing STREQUAL "")
  string(FIND "${listing}" "\n" end)
  if(end EQUAL -1)
    set(line "${listing}")
    set(listing "")
  else()
    string(SUBSTRING "${listing}" 0 ${end} line)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${listing}" ${rest} -1 listing)
  endif()
  string(LENGTH "${line}" length)
  set(name "")
  foreach(kind IN ITEMS test benchmark)
    string(LENGTH ": ${kind}" suffix_length)
    if(length GREATER suffix_length)
      math(EXPR name_length "${length} - ${suffix_length}")
      string(SUBSTRING "${line}" ${name_length} -1 suffix)
      if(suffix STREQUAL ": ${kind}")
        string(SUBSTRING "${line}" 0 ${name_length} name)
        break()
      endif()
    endif()
  endforeach()
  if(name STREQUAL "")
    continue()
  endif()
  _vorn_bracket("${VORN_DISCOVERY_PREFIX}${name}" test_name)
  _vorn_bracket("${name}" filter)
  string(APPEND script "add_test(${test_name} ${command} --exact -- ${filter})\n"
    "set_tests_properties(${test_name} PROPERTIES WORKING_DIRECTORY ${working_directory}"
    "${properties})\n")
  string(FIND "${ignored_listing}" "\n${line}\n" ignored)
  if(NOT ignored EQUAL -1)
    string(APPEND script "set_tests_properties(${test_name} PROPERTIES DISABLED TRUE)\n")
  endif()
endwhile()
file(WRITE "${VORN_DISCOVERY_OUTPUT}" "${script}")
cmake_policy(POP)

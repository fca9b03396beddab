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

# The caller's properties, name and value in turn. LABELS and ENVIRONMENT_MODIFICATION are held
# back and written together with the ones every test gets, which set_tests_properties would
# otherwise replace (a CTest script has no set_property to append with).
set(properties "")
set(caller_labels "")
set(caller_environment_modification "")
list(LENGTH VORN_DISCOVERY_PROPERTIES property_count)
set(index 0)
while(index LESS property_count)
  list(GET VORN_DISCOVERY_PROPERTIES ${index} property)
  math(EXPR index "${index} + 1")
  set(value "")
  if(index LESS property_count)
    list(GET VORN_DISCOVERY_PROPERTIES ${index} value)
    math(EXPR index "${index} + 1")
  endif()
  if(property STREQUAL "LABELS")
    list(APPEND caller_labels "${value}")
  elseif(property STREQUAL "ENVIRONMENT_MODIFICATION")
    list(APPEND caller_environment_modification "${value}")
  else()
    _vorn_bracket("${property}" quoted_property)
    _vorn_bracket("${value}" quoted_value)
    string(APPEND properties " ${quoted_property} ${quoted_value}")
  endif()
endwhile()

# A discovered test runs one test: the variables with which an engine splits or filters a whole
# run (set for a CI job, say) must not split or filter it again, and a run-wide premature-exit
# file must not be shared by tests that CTest runs in parallel. Last, so that they always apply.
set(environment_modification "${caller_environment_modification}")
foreach(variable IN ITEMS TEST_TOTAL_SHARDS TEST_SHARD_INDEX TEST_SHARD_STATUS_FILE
                          TESTBRIDGE_TEST_ONLY TEST_PREMATURE_EXIT_FILE)
  list(APPEND environment_modification "${variable}=unset:")
endforeach()
_vorn_bracket("${environment_modification}" environment_modification)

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
  # The top-level module labels the test (`words::counts` is labelled `words`), so that
  # `ctest -L` selects a module. A name without one gets no label of its own, nor does a module
  # with a semicolon, which a label cannot hold.
  set(labels "${caller_labels}")
  string(FIND "${name}" "::" module_end)
  if(module_end GREATER 0)
    string(SUBSTRING "${name}" 0 ${module_end} module)
    string(FIND "${module}" ";" semicolon)
    if(semicolon EQUAL -1)
      list(APPEND labels "${module}")
    endif()
  endif()
  set(label_property "")
  if(NOT labels STREQUAL "")
    _vorn_bracket("${labels}" labels)
    set(label_property " LABELS ${labels}")
  endif()
  string(APPEND script "add_test(${test_name} ${command} --exact -- ${filter})\n"
    "set_tests_properties(${test_name} PROPERTIES WORKING_DIRECTORY ${working_directory}"
    "${properties}${label_property} ENVIRONMENT_MODIFICATION ${environment_modification})\n")
  string(FIND "${ignored_listing}" "\n${line}\n" ignored)
  if(NOT ignored EQUAL -1)
    string(APPEND script "set_tests_properties(${test_name} PROPERTIES DISABLED TRUE)\n")
  endif()
endwhile()
file(WRITE "${VORN_DISCOVERY_OUTPUT}" "${script}")
cmake_policy(POP)

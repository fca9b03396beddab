# vorn_link_whole_archive(<target> <library>...)
#
# Links the static libraries <library>... into <target> whole (PRIVATE). Tests declared with
# VORN_TEST and its kin are found through a linker section, not through a symbol that main
# calls, so a plain link of a static library of tests leaves out every object of it that nothing
# else uses, and their tests with them. Needs CMake 3.24 (the WHOLE_ARCHIVE link feature).

function(vorn_link_whole_archive target)
  if(CMAKE_VERSION VERSION_LESS 3.24)
    message(FATAL_ERROR "vorn_link_whole_archive needs CMake 3.24 or newer")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vorn_link_whole_archive: ${target} is not a target")
  endif()
  if(NOT ARGN)
    message(FATAL_ERROR "vorn_link_whole_archive: no library given for ${target}")
  endif()
  foreach(library IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  endforeach()
endfunction()

#pragma once

#include <cstdint>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace vorn::runner {

// Where a failure report says it was raised: a call site, or a place such as a test's registered
// name when no call site would tell the reader anything.
struct SourcePosition {
  std::string_view file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  constexpr SourcePosition(std::string_view file_name, std::uint64_t line_number,
                           std::uint64_t column_number)
      : file(file_name), line(line_number), column(column_number) {}
#if defined(__cpp_lib_source_location)
  constexpr SourcePosition(const std::source_location& location)
      : file(location.file_name()), line(location.line()), column(location.column()) {}
#else
  // From the compilers' own builtins, where the standard library has no std::source_location
  // (clang before 15 with libstdc++ 12). As a default argument it gives the caller's position.
  static constexpr SourcePosition current(const char* file_name = __builtin_FILE(),
                                          unsigned line_number = __builtin_LINE(),
                                          unsigned column_number = __builtin_COLUMN()) {
    return {file_name, line_number, column_number};
  }
#endif
};

} // namespace vorn::runner

// The position of the call that this default argument belongs to. GCC gives the caller's position
// only to std::source_location::current() written in the default argument itself, not to a
// function that calls it there, so the expression differs with the library.
#if defined(__cpp_lib_source_location)
#define VORN_INTERNAL_CALL_SITE ::std::source_location::current()
#else
#define VORN_INTERNAL_CALL_SITE ::vorn::runner::SourcePosition::current()
#endif

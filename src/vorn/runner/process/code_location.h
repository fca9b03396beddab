#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorn::runner {

// What is known of one instruction of this process: each part empty (line 0) when unknown.
struct CodeLocation {
  std::uintptr_t address = 0;
  std::string function; // demangled
  std::string file;
  std::uint64_t line = 0;
  std::string object; // the shared object's path; empty for the executable
};

// Names the calls that the return addresses `return_addresses` come back to: the function from
// the executable's own symbol table (read from /proc/self/exe, so it needs no exported symbols)
// or, in a shared object, from the dynamic linker; file and line from the executable's line
// tables when it has them. Reads the executable only when called.
[[nodiscard]] std::vector<CodeLocation>
describe_return_addresses(std::span<void* const> return_addresses);

} // namespace vorn::runner

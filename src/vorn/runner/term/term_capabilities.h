#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorn::runner {

// A terminal's capability entry, keyed by the standard short capability names.
struct TermCapabilities {
  std::vector<std::string> names;
  std::map<std::string, bool, std::less<>> booleans;
  std::map<std::string, std::uint32_t, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;
};

} // namespace vorn::runner

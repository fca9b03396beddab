#pragma once

#include "vorn/runner/process/elf_image.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::runner {

struct ElfSymbol {
  std::string_view name; // as stored: mangled for C++ functions
  std::uint64_t address = 0;
};

// The function symbol whose extent holds `address` (a link-time address of the image), from the
// full symbol table, or from the dynamic one when the full table has been stripped.
[[nodiscard]] std::optional<ElfSymbol> function_symbol_at(const ElfImage& image,
                                                          std::uint64_t address);

} // namespace vorn::runner

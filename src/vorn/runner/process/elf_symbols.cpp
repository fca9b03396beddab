/*
 * Resolves an address to the function containing it by scanning an image's symbol tables from the
 * start. No index is built, so each lookup costs time linear in the table. The returned name
 * points into the image's bytes and must not outlive them.
 */
#include "vorn/runner/process/elf_symbols.h"

#include <cstring>
#include <link.h>

namespace vorn::runner {

namespace {

std::optional<ElfSymbol> function_symbol_in(const ElfImage& image, const char* table_name,
                                            std::uint64_t address) {
  const auto table = image.section_named(table_name);
  if (!table || table->bytes.empty()) {
    return std::nullopt;
  }
  // A symbol table's link field holds the index of its string table.
  const auto names = image.section_at(table->link);
  if (!names) {
    return std::nullopt;
  }
  const auto* strings = reinterpret_cast<const char*>(names->bytes.data());
  const std::size_t count = table->bytes.size() / sizeof(ElfW(Sym));
  for (std::size_t index = 0; index < count; ++index) {
    ElfW(Sym) symbol;
    std::memcpy(&symbol, table->bytes.data() + index * sizeof(ElfW(Sym)), sizeof(symbol));
    const bool is_function =
        ELF64_ST_TYPE(symbol.st_info) == STT_FUNC || ELF64_ST_TYPE(symbol.st_info) == STT_GNU_IFUNC;
    // The extent is half-open: value 0x1000 with size 0x20 holds 0x101f but not 0x1020, and a
    // symbol of size zero holds nothing.
    if (!is_function || symbol.st_shndx == SHN_UNDEF || address < symbol.st_value ||
        address - symbol.st_value >= symbol.st_size || symbol.st_name >= names->bytes.size()) {
      continue;
    }
    const std::size_t room = names->bytes.size() - symbol.st_name;
    const std::size_t length = ::strnlen(strings + symbol.st_name, room);
    if (length == room) {
      continue; // not terminated inside its table
    }
    return ElfSymbol{std::string_view(strings + symbol.st_name, length), symbol.st_value};
  }
  return std::nullopt;
}

} // namespace

std::optional<ElfSymbol> function_symbol_at(const ElfImage& image, std::uint64_t address) {
  // The dynamic table is also tried when .symtab exists but has no match.
  if (auto symbol = function_symbol_in(image, ".symtab", address)) {
    return symbol;
  }
  return function_symbol_in(image, ".dynsym", address);
}

} // namespace vorn::runner

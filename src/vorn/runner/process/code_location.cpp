/*
 * Turns return addresses of this process into function, file and line. The loaded object that
 * holds each address is found first; the executable's own frames are then looked up in its file by
 * link-time address, while frames in shared objects are left to dladdr. Line lookups for the
 * executable are gathered in the loop and answered together afterwards. An address that cannot be
 * placed still gets its entry, so the result matches the input in length and order.
 */
#include "vorn/runner/process/code_location.h"

#include "vorn/runner/process/dwarf_lines.h"
#include "vorn/runner/process/elf_image.h"
#include "vorn/runner/process/elf_symbols.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <optional>
#include <utility>

namespace vorn::runner {

namespace {

struct LoadedObject {
  bool is_executable = false;
  std::uintptr_t bias = 0; // runtime address minus link-time address
};

struct ObjectSearch {
  std::uintptr_t address = 0;
  bool first = true;
  std::optional<LoadedObject> found;
};

int find_object_of(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto& search = *static_cast<ObjectSearch*>(data);
  // The exchange clears the flag on every call, so only the first object visited counts as the
  // executable, whether or not it holds the address.
  const bool is_executable = std::exchange(search.first, false);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    // Comparing the offset with the segment's size avoids forming the end address, which could
    // overflow.
    if (segment.p_type == PT_LOAD && search.address >= start &&
        search.address - start < segment.p_memsz) {
      search.found = LoadedObject{is_executable, info->dlpi_addr};
      return 1;
    }
  }
  return 0;
}

// The object loaded at `address`; the dynamic linker lists the executable first.
std::optional<LoadedObject> object_at(std::uintptr_t address) {
  ObjectSearch search;
  search.address = address;
  ::dl_iterate_phdr(find_object_of, &search);
  return search.found;
}

// The demangler allocates its result with malloc, hence the free. A name it rejects, such as the C
// name "main", comes back unchanged.
std::string demangled(const char* name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The executable's file, read through /proc/self/exe: its symbols and line tables.
class ExecutableDebugInfo {
public:
  ExecutableDebugInfo() : image_(ElfImage::open("/proc/self/exe")) {
    if (image_) {
      const auto bytes_of = [&](std::string_view name) {
        const auto section = image_->section_named(name);
        // A missing section becomes an empty span; without .debug_line the line search finds
        // nothing.
        return section ? section->bytes : std::span<const std::byte>();
      };
      lines_ = {bytes_of(".debug_line"), bytes_of(".debug_line_str"), bytes_of(".debug_str")};
    }
  }

  [[nodiscard]] std::string function_at(std::uint64_t link_address) const {
    const auto symbol = image_ ? function_symbol_at(*image_, link_address) : std::nullopt;
    return symbol ? demangled(std::string(symbol->name).c_str()) : std::string();
  }

  [[nodiscard]] std::vector<std::optional<SourceLine>>
  source_lines(std::span<const std::uint64_t> link_addresses) const {
    return source_lines_at(lines_, link_addresses);
  }

private:
  std::optional<ElfImage> image_;
  DwarfLineSections lines_;
};

void describe_in_shared_object(const void* call, CodeLocation& location) {
  Dl_info info{};
  if (::dladdr(call, &info) == 0) {
    return;
  }
  // An address can lie in a known object without a matching symbol, so the two parts are filled
  // independently.
  if (info.dli_sname != nullptr) {
    location.function = demangled(info.dli_sname);
  }
  if (info.dli_fname != nullptr) {
    location.object = info.dli_fname;
  }
}

} // namespace

std::vector<CodeLocation> describe_return_addresses(std::span<void* const> return_addresses) {
  std::optional<ExecutableDebugInfo> executable;
  std::vector<CodeLocation> locations;
  locations.reserve(return_addresses.size());
  // The executable's frames, by link-time address, for one pass over its line tables.
  std::vector<std::uint64_t> link_addresses;
  std::vector<std::size_t> link_address_frames;
  for (void* return_address : return_addresses) {
    CodeLocation& location = locations.emplace_back();
    location.address = reinterpret_cast<std::uintptr_t>(return_address);
    // One byte back lands inside the call instruction, not on whatever follows it.
    const std::uintptr_t call = location.address - 1;
    const auto object = object_at(call);
    if (!object) {
      continue;
    }
    if (object->is_executable) {
      // Opened at the first executable frame and kept for the rest; a trace wholly in shared
      // objects never reads the file.
      if (!executable) {
        executable.emplace();
      }
      // The symbol table holds link-time addresses: with a bias of 0x555555554000, a call at
      // 0x555555555139 is looked up as 0x1139.
      location.function = executable->function_at(call - object->bias);
      link_addresses.push_back(call - object->bias);
      link_address_frames.push_back(locations.size() - 1);
    } else {
      describe_in_shared_object(static_cast<const char*>(return_address) - 1, location);
    }
  }
  if (executable) {
    auto lines = executable->source_lines(link_addresses);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i]) {
        // lines[i] answers link_addresses[i], whose frame number was noted beside it: with
        // executable frames 0 and 2, lines[1] belongs to locations[2].
        CodeLocation& location = locations[link_address_frames[i]];
        location.file = std::move(lines[i]->file);
        location.line = lines[i]->line;
      }
    }
  }
  return locations;
}

} // namespace vorn::runner

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::runner {

// A read-only view of an ELF file of this machine's class and byte order: its sections, found by
// index or name. Every offset and size taken from the file is checked against the file's length,
// so a truncated or malformed file gives no section rather than a read past its end.
class ElfImage {
public:
  struct Section {
    std::span<const std::byte> bytes;
    std::uint32_t type = 0;
    std::uint32_t link = 0;
    std::uint64_t entry_size = 0;
  };

  // Maps the file at `path`; nothing when it cannot be opened or is not such an ELF file.
  static std::optional<ElfImage> open(const char* path);
  // Views bytes that the caller keeps alive; nothing when they are not such an ELF file.
  static std::optional<ElfImage> view(std::span<const std::byte> bytes);

  ElfImage(ElfImage&& other) noexcept;
  ElfImage& operator=(ElfImage&& other) noexcept;
  ElfImage(const ElfImage&) = delete;
  ElfImage& operator=(const ElfImage&) = delete;
  ~ElfImage();

  // The section at `index` of the section header table. Sections without file contents
  // (SHT_NOBITS) and compressed ones (SHF_COMPRESSED) have no bytes.
  [[nodiscard]] std::optional<Section> section_at(std::size_t index) const;
  // The first section called `name`, with the same rules.
  [[nodiscard]] std::optional<Section> section_named(std::string_view name) const;

private:
  explicit ElfImage(std::span<const std::byte> bytes) noexcept : bytes_(bytes) {}
  void unmap() noexcept;

  std::span<const std::byte> bytes_;
  bool mapped_ = false;
};

} // namespace vorn::runner

/*
 * Looks up sections in ELF bytes that are either mapped from a file or lent by the caller. Both
 * ways in require a valid header, and each lookup decodes the header again because an image stores
 * only its bytes and whether it owns a mapping. The spans handed out point into those bytes, so
 * they must not be used after an owning image is destroyed or assigned over.
 */
#include "vorn/runner/process/elf_image.h"

#include "vorn/runner/process/file_descriptor.h"

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

namespace vorn::runner {

namespace {

constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kNativeData =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// A copy of the `T` at `offset`, when the whole of it lies inside `bytes`.
template <class T>
std::optional<T> read_struct(std::span<const std::byte> bytes, std::uint64_t offset) {
  // The offset is tested first so that the subtraction cannot wrap. With 100 bytes and a 64-byte
  // T, offset 36 passes and offset 40 fails, as only 60 bytes remain.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return std::nullopt;
  }
  T value;
  // Copied because nothing guarantees that the offset is aligned for T.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The entry size must match too, since lookups step through the section headers by
// sizeof(ElfW(Shdr)).
std::optional<ElfW(Ehdr)> valid_header(std::span<const std::byte> bytes) {
  const auto header = read_struct<ElfW(Ehdr)>(bytes, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != kNativeClass || header->e_ident[EI_DATA] != kNativeData ||
      header->e_shentsize != sizeof(ElfW(Shdr))) {
    return std::nullopt;
  }
  return header;
}

} // namespace

std::optional<ElfImage> ElfImage::view(std::span<const std::byte> bytes) {
  if (!valid_header(bytes)) {
    return std::nullopt;
  }
  return ElfImage(bytes);
}

std::optional<ElfImage> ElfImage::open(const char* path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then turns
  // such files away.
  const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapping == MAP_FAILED) {
    return std::nullopt;
  }
  ElfImage image(std::span(static_cast<const std::byte*>(mapping), size));
  // Set before the header check, so that the destructor unmaps the file when that check fails. The
  // mapping itself outlives the descriptor.
  image.mapped_ = true;
  if (!valid_header(image.bytes_)) {
    return std::nullopt;
  }
  return image;
}

// The source is left empty and not mapped, so only one image ever unmaps the file.
ElfImage::ElfImage(ElfImage&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})), mapped_(std::exchange(other.mapped_, false)) {}

ElfImage& ElfImage::operator=(ElfImage&& other) noexcept {
  if (this != &other) {
    unmap();
    bytes_ = std::exchange(other.bytes_, {});
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

ElfImage::~ElfImage() {
  unmap();
}

void ElfImage::unmap() noexcept {
  if (mapped_) {
    // The mapping is never written: the cast only meets munmap's signature.
    ::munmap(const_cast<std::byte*>(bytes_.data()), bytes_.size());
    mapped_ = false;
  }
}

std::optional<ElfImage::Section> ElfImage::section_at(std::size_t index) const {
  const auto header = valid_header(bytes_);
  if (!header || index >= header->e_shnum) {
    return std::nullopt;
  }
  const auto section =
      read_struct<ElfW(Shdr)>(bytes_, header->e_shoff + index * sizeof(ElfW(Shdr)));
  if (!section) {
    return std::nullopt;
  }
  Section result;
  result.type = section->sh_type;
  result.link = section->sh_link;
  result.entry_size = section->sh_entsize;
  const bool has_contents =
      section->sh_type != SHT_NOBITS && (section->sh_flags & SHF_COMPRESSED) == 0;
  // The size is compared with the room after the offset, as adding the two could overflow. A
  // section that does not fit is still returned, with its type and link but no bytes.
  if (has_contents && section->sh_offset <= bytes_.size() &&
      section->sh_size <= bytes_.size() - section->sh_offset) {
    result.bytes = bytes_.subspan(static_cast<std::size_t>(section->sh_offset),
                                  static_cast<std::size_t>(section->sh_size));
  }
  return result;
}

std::optional<ElfImage::Section> ElfImage::section_named(std::string_view name) const {
  const auto header = valid_header(bytes_);
  if (!header) {
    return std::nullopt;
  }
  const auto names = section_at(header->e_shstrndx);
  if (!names) {
    return std::nullopt;
  }
  for (std::size_t index = 0; index < header->e_shnum; ++index) {
    const auto section =
        read_struct<ElfW(Shdr)>(bytes_, header->e_shoff + index * sizeof(ElfW(Shdr)));
    if (!section) {
      return std::nullopt;
    }
    if (section->sh_name >= names->bytes.size()) {
      continue;
    }
    const auto* start = reinterpret_cast<const char*>(names->bytes.data()) + section->sh_name;
    const std::size_t room = names->bytes.size() - section->sh_name;
    // A name that runs to the end of the table unterminated has a length equal to room and is
    // refused below: with 4 bytes left, "abc" and its null match, "abcd" does not.
    const std::string_view candidate(start, ::strnlen(start, room));
    if (candidate == name && candidate.size() < room) {
      return section_at(index);
    }
  }
  return std::nullopt;
}

} // namespace vorn::runner

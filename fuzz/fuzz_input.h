#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner::fuzz {

// Takes structured values off the front of a fuzz input; past its end every value is zero or
// empty, so any input decodes.
class InputReader {
public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (bytes_.empty()) {
      return 0;
    }
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }

  std::string_view text(std::size_t length) {
    const std::string_view taken = bytes_.substr(0, length);
    bytes_.remove_prefix(taken.size());
    return taken;
  }

  // Text up to the next NUL byte (which is consumed), or up to the end.
  std::string_view until_nul() {
    const std::size_t end = bytes_.find('\0');
    const std::string_view taken = bytes_.substr(0, end);
    bytes_.remove_prefix(end == std::string_view::npos ? bytes_.size() : end + 1);
    return taken;
  }

  std::string_view rest() {
    const std::string_view taken = bytes_;
    bytes_ = {};
    return taken;
  }

  bool empty() const { return bytes_.empty(); }

  // The remaining input as NUL-separated texts (an empty input gives none).
  std::vector<std::string> nul_separated() {
    std::vector<std::string> parts;
    while (!bytes_.empty()) {
      parts.emplace_back(until_nul());
    }
    return parts;
  }

private:
  std::string_view bytes_;
};

} // namespace vorn::runner::fuzz

/*
 * Collects console output and styling sequences in one buffer and writes them out on flush.
 * Styling methods expand a string from the terminal entry into that buffer, so colour changes keep
 * their place among the written text. The first error is stored in error_, which stops further
 * additions and is returned by each later flush.
 */
#include "vorn/runner/term/console_sink.h"

#include "vorn/runner/process/stdout_lock.h"
#include "vorn/runner/term/parameterized_string.h"
#include "vorn/runner/term/terminfo_search.h"

#include <array>
#include <unistd.h>

namespace vorn::runner {

std::uint32_t color_count(const TermCapabilities& capabilities) {
  if (!capabilities.strings.contains("setaf") || !capabilities.strings.contains("setab")) {
    return 0;
  }
  const auto colors = capabilities.numbers.find("colors");
  return colors == capabilities.numbers.end() ? 0 : colors->second;
}

ConsoleSink ConsoleSink::plain(int fd) {
  return ConsoleSink(fd);
}

ConsoleSink ConsoleSink::styled(TermCapabilities capabilities, int fd) {
  ConsoleSink sink(fd);
  // The count must be taken before the capabilities are moved into the sink. The qualified name
  // reaches the free function, which the member of the same name hides.
  sink.color_count_ = vorn::runner::color_count(capabilities);
  sink.capabilities_ = std::move(capabilities);
  return sink;
}

WriteResult ConsoleSink::flush() {
  if (!pending_.empty()) {
    const WriteResult written = write_all_locked(fd_, pending_);
    // The buffer is emptied even when the write failed, so a later flush does not send the same
    // bytes twice. An earlier error, such as a failed expansion, is kept over the write error.
    pending_.clear();
    if (!written && !error_) {
      error_ = written.error();
    }
  }
  if (error_) {
    return std::unexpected(error_);
  }
  return {};
}

bool ConsoleSink::set_foreground(std::uint32_t color) {
  // A count of 0 refuses colour 0 as well, so an entry without usable colours writes nothing.
  if (error_ || !capabilities_ || color >= color_count_) {
    return false;
  }
  const auto setaf = capabilities_->strings.find("setaf");
  if (setaf == capabilities_->strings.end()) {
    return false;
  }
  // Stored numbers are below 2^31, so a colour under the count fits a parameter.
  const std::array<ExpansionValue, 1> parameters{static_cast<std::int32_t>(color)};
  auto bytes = expand_parameterized(setaf->second, parameters);
  if (!bytes) {
    error_ = bytes.error();
    return false;
  }
  pending_.append(*bytes);
  return true;
}

bool ConsoleSink::reset_style() {
  if (error_ || !capabilities_) {
    return false;
  }
  // The first name present in the entry decides; if its expansion fails, the remaining names are
  // not tried.
  for (const char* name : {"sgr0", "sgr", "op"}) {
    const auto found = capabilities_->strings.find(name);
    if (found == capabilities_->strings.end()) {
      continue;
    }
    auto bytes = expand_parameterized(found->second);
    if (!bytes) {
      error_ = bytes.error();
      return false;
    }
    pending_.append(*bytes);
    return true;
  }
  return false;
}

ConsoleSink open_console_sink() {
  auto capabilities = load_term_capabilities(read_term_environment());
  if (!capabilities) {
    return ConsoleSink::plain();
  }
  return ConsoleSink::styled(std::move(*capabilities));
}

bool decide_use_color(const RunOptions& options) {
  switch (options.color_choice) {
  case ColorChoice::Always:
    return true;
  case ColorChoice::Never:
    return false;
  case ColorChoice::Auto:
    break;
  }
  return !options.no_capture && ::isatty(STDOUT_FILENO) == 1;
}

} // namespace vorn::runner

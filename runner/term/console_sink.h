#pragma once

#include "runner/process/fd_write.h"
#include "runner/records/run_options.h"
#include "runner/term/term_capabilities.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vorn::runner {

// The entry's "colors" when it has both "setaf" and "setab", otherwise 0.
std::uint32_t color_count(const TermCapabilities& capabilities);

// Where the console reports go: plain standard output, or standard output with the user's
// terminal entry, through which a foreground colour can be set and reset. Writes are collected
// and handed to the descriptor by flush(), so one report operation costs one write call.
class ConsoleSink {
public:
  // A plain sink writing to `fd` (standard output unless a test says otherwise).
  static ConsoleSink plain(int fd = STDOUT_FILENO);
  // A styled sink with a terminal entry.
  static ConsoleSink styled(TermCapabilities capabilities, int fd = STDOUT_FILENO);

  bool is_styled() const { return capabilities_.has_value(); }
  std::uint32_t color_count() const { return color_count_; }

  void write(std::string_view bytes) { pending_.append(bytes); }
  // The bytes written and not yet flushed.
  std::string_view pending() const { return pending_; }
  // Hands everything written so far to the descriptor.
  WriteResult flush();

  // Sets the foreground colour when the entry can; returns whether anything was written.
  std::expected<bool, std::error_code> set_foreground(std::uint32_t color);
  // Writes the entry's reset sequence (sgr0, else sgr, else op); returns whether it wrote one.
  std::expected<bool, std::error_code> reset_style();

private:
  explicit ConsoleSink(int fd) : fd_(fd) {}

  int fd_;
  std::optional<TermCapabilities> capabilities_;
  std::uint32_t color_count_ = 0;
  std::string pending_;
};

// The sink for a writer: styled when the terminal entry can be loaded, plain otherwise.
ConsoleSink open_console_sink();

// Whether reports should use colour.
bool decide_use_color(const RunOptions& options);

} // namespace vorn::runner

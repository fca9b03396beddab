#pragma once

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/term/term_capabilities.h"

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
//
// Errors are sticky: the first one (a failed write, or a capability string that cannot be
// expanded) is kept, everything written after it is dropped, and flush() reports it. What was
// written before it still reaches the descriptor at the next flush, so a report loses nothing
// that was already due.
class ConsoleSink {
public:
  // A plain sink writing to `fd` (standard output unless a test says otherwise).
  static ConsoleSink plain(int fd = STDOUT_FILENO);
  // A styled sink with a terminal entry.
  static ConsoleSink styled(TermCapabilities capabilities, int fd = STDOUT_FILENO);

  [[nodiscard]] bool is_styled() const { return capabilities_.has_value(); }
  [[nodiscard]] std::uint32_t color_count() const { return color_count_; }

  void write(std::string_view bytes) {
    if (!error_) {
      pending_.append(bytes);
    }
  }
  // Keeps `error` as the sink's error unless it has met one already: for a writer that cannot go
  // on (out of memory), so that the next flush writes out what came before and reports it.
  void fail(std::error_code error) {
    if (!error_) {
      error_ = error;
    }
  }
  // The first error met, or none.
  [[nodiscard]] std::error_code error() const { return error_; }
  // The bytes written and not yet flushed.
  [[nodiscard]] std::string_view pending() const { return pending_; }
  // Hands everything written so far (up to the first error) to the descriptor, under the
  // standard output lock; returns the first error the sink has met, now or before.
  [[nodiscard]] WriteResult flush();

  // Sets the foreground colour when the entry can; returns whether anything was written. An
  // expansion error is kept as the sink's error.
  bool set_foreground(std::uint32_t color);
  // Writes the entry's reset sequence (sgr0, else sgr, else op); returns whether it wrote one.
  // An expansion error is kept as the sink's error.
  bool reset_style();

private:
  explicit ConsoleSink(int fd) : fd_(fd) {}

  int fd_;
  std::optional<TermCapabilities> capabilities_;
  std::uint32_t color_count_ = 0;
  std::string pending_;
  std::error_code error_; // the first error met; once set, writes are dropped
};

// The sink for a writer: styled when the terminal entry can be loaded, plain otherwise.
[[nodiscard]] ConsoleSink open_console_sink();

// Whether reports should use colour.
[[nodiscard]] bool decide_use_color(const RunOptions& options);

} // namespace vorn::runner

// Placeholder until the terminfo reader lands: every sink is plain.
#include "runner/term/console_sink.h"

#include <unistd.h>

namespace vorn::runner {

std::uint32_t color_count(const TermCapabilities& capabilities) {
  if (!capabilities.strings.contains("setaf") || !capabilities.strings.contains("setab")) {
    return 0;
  }
  const auto colors = capabilities.numbers.find("colors");
  return colors == capabilities.numbers.end() ? 0 : colors->second;
}

ConsoleSink ConsoleSink::plain(int fd) { return ConsoleSink(fd); }

ConsoleSink ConsoleSink::styled(TermCapabilities capabilities, int fd) {
  ConsoleSink sink(fd);
  // Counted before the next line moves the entry away. The qualified name is needed because the
  // member color_count(), which takes no argument, hides the free function here.
  sink.color_count_ = vorn::runner::color_count(capabilities);
  sink.capabilities_ = std::move(capabilities);
  return sink;
}

WriteResult ConsoleSink::flush() {
  const WriteResult result = write_all(fd_, pending_);
  // Cleared whatever the result, so a later flush() does not send these bytes again and the
  // returned result is the caller's one sign of a failure.
  pending_.clear();
  return result;
}

std::expected<bool, std::error_code> ConsoleSink::set_foreground(std::uint32_t) { return false; }
std::expected<bool, std::error_code> ConsoleSink::reset_style() { return false; }

ConsoleSink open_console_sink() { return ConsoleSink::plain(); }

bool decide_use_color(const RunOptions& options) {
  switch (options.color_choice) {
  case ColorChoice::Always:
    return true;
  case ColorChoice::Never:
    return false;
  case ColorChoice::Auto:
    break;
  }
  // Uncaptured runs get no colour in Auto, even on a terminal.
  return !options.no_capture && ::isatty(STDOUT_FILENO) == 1;
}

} // namespace vorn::runner

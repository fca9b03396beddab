/*
 * Renders the calling thread's stack as numbered text. backtrace_text collects return addresses,
 * has describe_return_addresses turn them into names and source positions, and hands the frames it
 * keeps to append_frame. For the short style is_machinery picks the frames to drop, judging by the
 * name that qualified_name cuts out of the demangled text. Frames are numbered before that choice,
 * so gaps in the short style's numbers show where some were left out.
 */
#include "vorn/runner/capture/backtrace_text.h"

#include "vorn/runner/process/code_location.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <execinfo.h>
#include <span>
#include <vector>

namespace vorn::runner {

namespace {

// Frames of the runner's own machinery, of the thread start in the C and C++ libraries, and of
// the C++ library's internals: what a short backtrace leaves out.
bool is_machinery(const CodeLocation& frame) {
  // A frame without a name is dropped from the short style, so "<unknown>" appears in the full
  // style only.
  if (frame.function.empty()) {
    return true;
  }
  constexpr std::array<std::string_view, 5> kMachineryScopes = {
      "vorn::runner::", "vorn::internal::", "std::", "__gnu_cxx::", "__cxxabiv1::"};
  constexpr std::array<std::string_view, 8> kThreadStarts = {"start_thread",
                                                             "clone",
                                                             "clone3",
                                                             "__clone",
                                                             "__libc_start_main",
                                                             "__libc_start_call_main",
                                                             "_start",
                                                             "execute_native_thread_routine"};
  // The scopes are compared as prefixes, so the return type must be gone first: "std::string
  // app::load()" is judged as "app::load" and stays.
  const std::string_view name = qualified_name(frame.function);
  return std::ranges::any_of(kMachineryScopes,
                             [&](std::string_view scope) { return name.starts_with(scope); }) ||
         std::ranges::find(kThreadStarts, name) != kThreadStarts.end();
}

void append_frame(std::string& text, std::size_t index, const CodeLocation& frame,
                  BacktraceStyle style) {
  char number[24];
  const auto index_end = std::to_chars(number, number + sizeof number, index).ptr;
  const std::string_view index_text(number, static_cast<std::size_t>(index_end - number));
  // Aligns the number right in four columns, 7 as "   7" and 12 as "  12". The test keeps the
  // unsigned subtraction from wrapping once a number is longer than that.
  text.append(index_text.size() < 4 ? 4 - index_text.size() : 0, ' ');
  text += index_text;
  text += ": ";
  if (style == BacktraceStyle::Full) {
    char address[24] = "0x";
    const auto address_end =
        std::to_chars(address + 2, address + sizeof address, frame.address, 16).ptr;
    text.append(address, address_end);
    text += " - ";
  }
  text += frame.function.empty() ? std::string_view("<unknown>") : frame.function;
  text += '\n';
  if (!frame.file.empty()) {
    text += "             at ";
    text += frame.file;
    text += ':';
    text += std::to_string(frame.line);
    text += '\n';
  } else if (style == BacktraceStyle::Full && !frame.object.empty()) {
    text += "             in ";
    text += frame.object;
    text += '\n';
  }
}

} // namespace

std::string_view qualified_name(std::string_view function) {
  // Demangled names may begin with a return type and carry parentheses, angle brackets and
  // spaces inside template arguments; the name proper is what stands at depth 0 before the
  // parameter list, after the last space there.
  constexpr std::string_view kAnonymous = "(anonymous namespace)";
  // In "void std::vector<int, A>::push(int)" the space after "void" moves `start`, the one at
  // depth 1 does not, and the parenthesis at depth 0 ends the name: "std::vector<int, A>::push".
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < function.size(); ++i) {
    const char c = function[i];
    if (c == '(' && function.substr(i).starts_with(kAnonymous)) {
      // Jumps to the closing parenthesis, and the loop's ++i steps past it. Otherwise the opening
      // one would pass for the parameter list.
      i += kAnonymous.size() - 1;
    } else if (c == '(' && depth == 0) {
      return function.substr(start, i - start);
    } else if (c == '<' || c == '(') {
      ++depth;
    } else if ((c == '>' || c == ')') && depth > 0) {
      // Depth never falls below 0, so the ">" of "operator->" is passed over as part of the name.
      --depth;
    } else if (c == ' ' && depth == 0) {
      start = i + 1;
    }
  }
  return function.substr(start);
}

// Inlined into its caller, this function would have no frame of its own, and the one skipped below
// would be the caller's.
[[gnu::noinline]] std::string backtrace_text(BacktraceStyle style) {
  constexpr int kMaxFrames = 64;
  std::array<void*, kMaxFrames> frames{};
  // Stacks deeper than kMaxFrames lose their outermost frames. Should the count be 0, the lower
  // bound of 1 below keeps subspan(1) in range and gives an empty list.
  const int count = ::backtrace(frames.data(), kMaxFrames);
  // The first frame is this function's own.
  const std::span<void* const> shown_frames =
      std::span<void* const>(frames).first(static_cast<std::size_t>(std::max(count, 1))).subspan(1);
  std::string text = "stack backtrace:\n";
  const std::vector<CodeLocation> locations = describe_return_addresses(shown_frames);
  for (std::size_t index = 0; index < locations.size(); ++index) {
    if (style == BacktraceStyle::Full || !is_machinery(locations[index])) {
      append_frame(text, index, locations[index], style);
    }
  }
  if (style == BacktraceStyle::Short) {
    text += "note: Some details are omitted, run with `VORN_BACKTRACE=full` for a verbose "
            "backtrace.\n";
  }
  return text;
}

} // namespace vorn::runner

#include "vorn/runner/capture/failure_report.h"

#include "vorn/runner/capture/backtrace_text.h"
#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure_context.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/thread_identity.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace vorn::runner {

namespace {

// VORN_BACKTRACE: unset or "0" for none, "full" for the full one, anything else the short one.
BacktraceStyle backtrace_style() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::Backtrace);
  if (!value || *value == "0") {
    return BacktraceStyle::Off;
  }
  return *value == "full" ? BacktraceStyle::Full : BacktraceStyle::Short;
}

std::atomic<bool> backtrace_note_shown{false};

constexpr std::string_view kBacktraceNote =
    "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n";

// The lines after the report proper: the one-time note or a backtrace.
std::string report_trailer(bool nested) {
  const BacktraceStyle style = nested ? BacktraceStyle::Full : backtrace_style();
  if (style == BacktraceStyle::Off) {
    if (!backtrace_note_shown.exchange(true)) {
      return std::string(kBacktraceNote);
    }
    return {};
  }
  return backtrace_text(style);
}

struct ReportPieces {
  std::array<std::string_view, 13> pieces;
  std::size_t count = 0;
  std::size_t total = 0;
  void add(std::string_view piece) {
    pieces[count++] = piece;
    total += piece.size();
  }
};

// Lays out "\nthread '{}' ({}) panicked at {}:{}:{}:\n{}{}\n" (the last but one the context
// lines) followed by the trailer.
template <class Emit>
void emit_report(const FailurePayload& payload, const SourcePosition& location,
                 std::string_view context, std::string_view trailer, Emit&& emit) {
  char thread_id[24];
  char line[24];
  char column[24];
  const auto to_text = [](char* out, std::uint64_t value) {
    return std::string_view(
        out, static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - out));
  };
  ReportPieces report;
  report.add("\nthread '");
  report.add(current_thread_name());
  report.add("' (");
  report.add(to_text(thread_id, current_thread_id()));
  report.add(") panicked at ");
  report.add(location.file);
  report.add(":");
  report.add(to_text(line, location.line));
  report.add(":");
  report.add(to_text(column, location.column));
  report.add(":\n");
  report.add(payload.is_text() ? payload.text() : kNonTextPayloadText);
  report.add(context);
  emit(report, trailer);
}

void write_pieces_to_stderr(const ReportPieces& report, std::string_view trailer) {
  // One write keeps a report that fits the scratch area in one piece on a stream shared with
  // other threads; the note or backtrace that follows is a write of its own.
  constexpr std::size_t kScratchSize = 512;
  char scratch[kScratchSize];
  if (report.total + 1 <= kScratchSize) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < report.count; ++i) {
      std::memcpy(scratch + used, report.pieces[i].data(), report.pieces[i].size());
      used += report.pieces[i].size();
    }
    scratch[used++] = '\n';
    (void)write_all(STDERR_FILENO, std::string_view(scratch, used));
  } else {
    for (std::size_t i = 0; i < report.count; ++i) {
      (void)write_all(STDERR_FILENO, report.pieces[i]);
    }
    (void)write_all(STDERR_FILENO, "\n");
  }
  if (!trailer.empty()) {
    (void)write_all(STDERR_FILENO, trailer);
  }
}

} // namespace

bool backtrace_note_written() noexcept {
  return backtrace_note_shown.load();
}

void set_backtrace_note_written(bool written) noexcept {
  backtrace_note_shown.store(written);
}

std::recursive_mutex& report_lock() {
  static std::recursive_mutex lock;
  return lock;
}

void write_failure_report_to_stderr_locked(const FailurePayload& payload,
                                           const SourcePosition& location, bool nested) {
  const std::string context = context_lines();
  const std::string trailer = report_trailer(nested);
  emit_report(payload, location, context, trailer, write_pieces_to_stderr);
}

FailureSignal::ReportPlacement write_failure_report(const FailurePayload& payload,
                                                    const SourcePosition& location, bool nested) {
  // Written before the lock and with the capture slot still in place: a value's text is user code.
  const std::string context = context_lines();
  std::lock_guard<std::recursive_mutex> lock(report_lock());
  const std::string trailer = report_trailer(nested);
  FailureSignal::ReportPlacement placement;
  // The slot is emptied while the report is written, so nothing in here can recurse into it.
  CaptureHandle buffer = set_capture(nullptr);
  bool stored = false;
  if (buffer) {
    emit_report(
        payload, location, context, trailer,
        [&](const ReportPieces& report, std::string_view tail) {
          std::array<std::string_view, std::tuple_size_v<decltype(report.pieces)> + 2> pieces{};
          std::copy_n(report.pieces.begin(), report.count, pieces.begin());
          pieces[report.count] = "\n";
          pieces[report.count + 1] = tail;
          if (const auto offset =
                  buffer->append_pieces(std::span(pieces.data(), report.count + 2))) {
            placement.offset = *offset;
            placement.length = report.total + 1 + tail.size();
            stored = true;
          }
        });
  }
  if (stored) {
    placement.buffer = buffer;
  } else {
    // Without a buffer, or when the buffer cannot take the report (out of memory), the report
    // goes where it always fits.
    emit_report(payload, location, context, trailer, write_pieces_to_stderr);
  }
  if (buffer) {
    set_capture(std::move(buffer));
  }
  return placement;
}

} // namespace vorn::runner

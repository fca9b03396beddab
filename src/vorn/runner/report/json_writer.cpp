/*
 * Turns each run or listing event into one JSON object on its own line. A handler builds its
 * record in a string with the append helpers and passes it to write_record, which writes and
 * flushes it. A result with captured output is the exception: its first part goes to the sink
 * early, the output follows in pieces, and write_record sends the rest. The writer keeps nothing
 * between events except the sink.
 */
#include "vorn/runner/report/json_writer.h"

#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/json_escape.h"
#include "vorn/runner/report/number_format.h"
#include "vorn/runner/report/output_pieces.h"
#include "vorn/runner/report/utf8_repair.h"
#include "vorn/runner/text/utf8.h"

#include <cmath>
#include <utility>
#include <variant>

namespace vorn::runner {
namespace {

// Appends the text escaped; bytes that are not UTF-8 are repaired first, so the line stays JSON.
void append_text(std::string& record, std::string_view text) {
  // Text that is already valid is escaped directly, which spares the repaired copy.
  if (utf8::is_valid(text)) {
    append_json_escaped(record, text);
  } else {
    append_json_escaped(record, repair_utf8(text));
  }
}

// Appends `, "key": "escaped value"`.
void append_text_member(std::string& record, std::string_view key, std::string_view value) {
  // The leading comma means the record must already hold a member, which is why every record
  // starts with its "type". The key is not escaped, so it has to be plain text.
  record += ", \"";
  record += key;
  record += "\": \"";
  append_text(record, value);
  record += '"';
}

// Appends `, "key": value` for a value written as it is.
void append_raw_member(std::string& record, std::string_view key, std::string_view value) {
  record += ", \"";
  record += key;
  record += "\": ";
  record += value;
}

void append_count(std::string& record, std::string_view key, std::uint64_t count) {
  append_raw_member(record, key, std::to_string(count));
}

// JSON has no number for NaN or the infinities.
void append_number(std::string& record, std::string_view key, double value) {
  // Writing null keeps the member present and the line parseable.
  append_raw_member(record, key, std::isfinite(value) ? format_shortest_float(value) : "null");
}

// Everything except Ok and Ignored counts as failed, timeouts included. A Bench verdict would too,
// but on_result handles it before asking for a word.
std::string_view event_word(const TestVerdict& verdict) {
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    return "ok";
  }
  if (std::holds_alternative<verdict::Ignored>(verdict)) {
    return "ignored";
  }
  return "failed";
}

// The deviation is the full spread between the slowest and fastest sample: a minimum of 90 and a
// maximum of 130 give 40.
std::string bench_record(const TestDescriptor& descriptor, const BenchMeasurement& measurement) {
  std::string record = "{ \"type\": \"bench\"";
  append_text_member(record, "name", test_name_of(descriptor));
  append_number(record, "median", measurement.summary.median);
  append_number(record, "deviation", measurement.summary.max - measurement.summary.min);
  // A zero throughput means none was measured, so the member is left out rather than written as 0.
  if (measurement.mb_per_second != 0) {
    append_count(record, "mib_per_second", measurement.mb_per_second);
  }
  record += " }\n";
  return record;
}

} // namespace

JsonWriter::JsonWriter(ConsoleSink sink) : sink_(std::move(sink)) {}

// The result of the flush is what the handlers return, so an event's output error reaches the
// caller with that event.
WriteResult JsonWriter::write_record(const std::string& record) {
  sink_.write(record);
  return sink_.flush();
}

WriteResult JsonWriter::on_discovery_start() {
  return write_record("{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
}

WriteResult JsonWriter::on_test_discovered(const TestDescriptor& descriptor,
                                           std::string_view kind_word) {
  // The kind word becomes the "type" value without escaping, so callers must pass a plain word.
  std::string record = "{ \"type\": \"";
  record += kind_word;
  record += "\", \"event\": \"discovered\"";
  append_text_member(record, "name", test_name_of(descriptor));
  append_raw_member(record, "ignore", descriptor.ignored ? "true" : "false");
  // The member is written even without a reason, as an empty string; on_result instead leaves
  // "message" out in that case.
  append_text_member(record, "ignore_message",
                     descriptor.ignore_reason ? descriptor.ignore_reason->view() : "");
  append_text_member(record, "source_path", descriptor.source_path.view());
  append_count(record, "start_line", descriptor.first_line);
  append_count(record, "start_col", descriptor.first_column);
  append_count(record, "end_line", descriptor.last_line);
  append_count(record, "end_col", descriptor.last_column);
  record += " }\n";
  return write_record(record);
}

WriteResult JsonWriter::on_discovery_finish(const ListingCounts& counts) {
  std::string record = "{ \"type\": \"suite\", \"event\": \"completed\"";
  append_count(record, "tests", counts.tests);
  append_count(record, "benchmarks", counts.benchmarks);
  // Ignored entries are not added to the total: 3 tests and 2 benchmarks give 5, whatever the
  // ignored count is.
  append_count(record, "total", counts.tests + counts.benchmarks);
  append_count(record, "ignored", counts.ignored);
  record += " }\n";
  return write_record(record);
}

WriteResult JsonWriter::on_run_start(std::uint64_t test_count,
                                     std::optional<std::uint64_t> shuffle_seed) {
  std::string record = "{ \"type\": \"suite\", \"event\": \"started\"";
  append_count(record, "test_count", test_count);
  // Tests whether a seed is present, not its value, so a seed of 0 is still reported.
  if (shuffle_seed) {
    append_count(record, "shuffle_seed", *shuffle_seed);
  }
  record += " }\n";
  return write_record(record);
}

WriteResult JsonWriter::on_test_start(const TestDescriptor& descriptor) {
  std::string record = "{ \"type\": \"test\", \"event\": \"started\"";
  append_text_member(record, "name", test_name_of(descriptor));
  record += " }\n";
  return write_record(record);
}

WriteResult JsonWriter::on_timeout(const TestDescriptor& descriptor) {
  std::string record = "{ \"type\": \"test\", \"event\": \"timeout\"";
  append_text_member(record, "name", test_name_of(descriptor));
  record += " }\n";
  return write_record(record);
}

// Members are added in a fixed order: name, event, time, output, then the message or reason. A
// passing test "a::b" with no time and no output to show gives { "type": "test", "name": "a::b",
// "event": "ok" }.
WriteResult JsonWriter::on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                  std::optional<std::chrono::nanoseconds> exec_time,
                                  CapturedOutput&& output, const RunTally& tally) {
  // Benchmarks have their own record type, which carries neither the execution time nor the
  // captured output.
  if (const auto* bench = std::get_if<verdict::Bench>(&verdict)) {
    return write_record(bench_record(descriptor, bench->measurement));
  }
  std::string record = "{ \"type\": \"test\"";
  append_text_member(record, "name", test_name_of(descriptor));
  append_text_member(record, "event", event_word(verdict));
  if (exec_time) {
    append_number(record, "exec_time", seconds_as_double(*exec_time));
  }
  const bool is_ok = std::holds_alternative<verdict::Ok>(verdict);
  // The option restricts passing tests only; output of a test with another verdict is shown
  // whenever there is some.
  if (!output.empty() && (tally.show_success_output || !is_ok)) {
    record += ", \"stdout\": \"";
    // The part built so far, ending in the open quote, must reach the sink before the output
    // pieces. Clearing the string then keeps write_record from sending that part a second time.
    sink_.write(record);
    record.clear();
    // Pieces can be escaped separately because each byte's escape depends on that byte alone.
    if (WriteResult written =
            write_repaired_in_pieces(sink_, output, utf8_safe_split, append_json_escaped);
        !written) {
      return written;
    }
    record += '"';
  }
  // At most one of these members is added. A plain Failed verdict has no text to give, and an
  // ignored test gets a message only if it has a reason.
  if (const auto* failed = std::get_if<verdict::FailedWithMessage>(&verdict)) {
    append_text_member(record, "message", failed->message);
  } else if (std::holds_alternative<verdict::Ignored>(verdict) && descriptor.ignore_reason) {
    append_text_member(record, "message", descriptor.ignore_reason->view());
  } else if (std::holds_alternative<verdict::TimedOut>(verdict)) {
    append_text_member(record, "reason", "time limit exceeded");
  }
  record += " }\n";
  return write_record(record);
}

WriteResult JsonWriter::on_run_finish(const RunTally& tally) {
  std::string record = "{ \"type\": \"suite\"";
  // The suite's event follows the failure count alone, so a run with no tests at all finishes as
  // "ok".
  append_text_member(record, "event", tally.failed == 0 ? "ok" : "failed");
  append_count(record, "passed", tally.passed);
  append_count(record, "failed", tally.failed);
  append_count(record, "ignored", tally.ignored);
  append_count(record, "measured", tally.measured);
  append_count(record, "filtered_out", tally.filtered_out);
  // The suite time is optional, and the member is omitted when the run was not timed.
  if (tally.suite_time) {
    append_number(record, "exec_time", seconds_as_double(*tally.suite_time));
  }
  record += " }\n";
  return write_record(record);
}

} // namespace vorn::runner

#include "vorn/runner/report/junit_writer.h"

#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/number_format.h"
#include "vorn/runner/report/output_pieces.h"
#include "vorn/runner/report/utf8_repair.h"
#include "vorn/runner/report/xml_escape.h"
#include "vorn/runner/text/utf8.h"

#include <new>
#include <type_traits>
#include <variant>

namespace vorn::runner {
namespace {

// The length of the Unicode White_Space character that starts `text`, or 0.
std::size_t leading_space_length(std::string_view text) {
  static constexpr std::string_view kMultiByteSpaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (text.empty()) {
    return 0;
  }
  const char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) {
    return 1;
  }
  for (const std::string_view space : kMultiByteSpaces) {
    if (text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

std::size_t trailing_space_length(std::string_view text) {
  // White_Space characters are at most three bytes long.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (leading_space_length(tail) == length) {
      return length;
    }
  }
  return 0;
}

std::string trim_white_space(std::string_view text) {
  while (const std::size_t length = leading_space_length(text)) {
    text.remove_prefix(length);
  }
  while (const std::size_t length = trailing_space_length(text)) {
    text.remove_suffix(length);
  }
  return std::string(text);
}

// The attribute form of a name or message; bytes that are not UTF-8 are repaired first, so the
// document stays well-formed.
std::string attribute_text(std::string_view text) {
  return utf8::is_valid(text) ? escape_xml_attribute(text)
                              : escape_xml_attribute(repair_utf8(text));
}

// A time attribute: the shortest float form, zero without a sign.
std::string time_text(double value) {
  return format_shortest_float(value == 0 ? 0.0 : value);
}

// Growing the list of results moves them rather than copying their outputs.
static_assert(std::is_nothrow_move_constructible_v<StoredResult>);

// A test case's opening up to the opening quote of its time: `<testcase classname="…" name="…"
// time="`, the class name after `class_prefix`.
void append_test_case_opening(std::string& document, const TestDescriptor& descriptor,
                              std::string_view class_prefix = {}) {
  const auto [class_name, test_name] = split_class_name(descriptor);
  document += "<testcase classname=\"";
  document += class_prefix;
  document += attribute_text(class_name);
  document += "\" name=\"";
  document += attribute_text(test_name);
  document += "\" time=\"";
}

// The test case up to its output, or the whole test case when it shows no output.
void append_test_case_head(std::string& document, const StoredResult& result, bool show_output) {
  if (const auto* bench = std::get_if<verdict::Bench>(&result.verdict)) {
    append_test_case_opening(document, result.descriptor, "benchmark::");
    document += time_text(bench->measurement.summary.sum);
    document += "\" />";
    return;
  }
  append_test_case_opening(document, result.descriptor);
  document += time_text(seconds_as_double(result.duration));
  document += '"';

  if (std::holds_alternative<verdict::Ok>(result.verdict)) {
    if (result.output.empty() || !show_output) {
      document += "/>";
      return;
    }
    document += '>';
  } else if (std::holds_alternative<verdict::TimedOut>(result.verdict)) {
    document += "><failure type=\"timeout\"/></testcase>";
    return;
  } else if (const auto* failed = std::get_if<verdict::FailedWithMessage>(&result.verdict)) {
    document += "><failure message=\"";
    document += attribute_text(failed->message);
    document += "\" type=\"assert\"/>";
  } else {
    document += "><failure type=\"assert\"/>";
  }
}

} // namespace

bool junit_shows_output(const TestVerdict& verdict, bool show_success_output) {
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    return show_success_output;
  }
  return std::holds_alternative<verdict::Failed>(verdict) ||
         std::holds_alternative<verdict::FailedWithMessage>(verdict);
}

std::pair<std::string, std::string> split_class_name(const TestDescriptor& descriptor) {
  const std::string_view name = test_name_of(descriptor);
  switch (descriptor.kind) {
  case TestKind::UnitTest: {
    // The pieces before the last, rejoined with "::", are the text before the last separator
    // that a left-to-right scan without overlap finds ("a:::b" splits into "a" and ":b").
    std::size_t split = std::string_view::npos;
    for (std::size_t found = name.find("::"); found != std::string_view::npos;
         found = name.find("::", found + 2)) {
      split = found;
    }
    if (split == std::string_view::npos) {
      return {std::string(kTopLevelClassWord), std::string(name)};
    }
    return {std::string(name.substr(0, split)), std::string(name.substr(split + 2))};
  }
  case TestKind::IntegrationTest:
    return {"integration", std::string(name)};
  case TestKind::DocTest: {
    // A doc-test name is "{path} - {item}"; when the separator is missing the whole name is the
    // test's, and with more than one the first splits.
    const std::size_t separator = name.find(" - ");
    if (separator == std::string_view::npos) {
      return {std::string(kTopLevelClassWord), trim_white_space(name)};
    }
    return {trim_white_space(name.substr(0, separator)),
            trim_white_space(name.substr(separator + 3))};
  }
  case TestKind::Unknown:
    break;
  }
  return {"unknown", std::string(name)};
}

JunitWriter::JunitWriter(ConsoleSink sink) : sink_(std::move(sink)) {}

WriteResult JunitWriter::on_run_start(std::uint64_t, std::optional<std::uint64_t>) {
  try {
    sink_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory();
  }
  return sink_.flush();
}

WriteResult JunitWriter::on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                   std::optional<std::chrono::nanoseconds> exec_time,
                                   CapturedOutput&& output, const RunTally& tally) {
  if (std::holds_alternative<verdict::Ignored>(verdict)) {
    return {}; // ignored tests have no test case
  }
  try {
    // The output is taken, not copied: it is held once until the document is written.
    results_.push_back(
        StoredResult{descriptor, verdict, exec_time.value_or(std::chrono::nanoseconds(0)),
                     junit_shows_output(verdict, tally.show_success_output) ? std::move(output)
                                                                            : CapturedOutput()});
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory();
  }
  return {};
}

WriteResult JunitWriter::stop_out_of_memory() {
  sink_.fail(std::make_error_code(std::errc::not_enough_memory));
  return sink_.flush();
}

WriteResult JunitWriter::write_test_case(const StoredResult& result, bool show_output) {
  std::string head;
  append_test_case_head(head, result, show_output);
  sink_.write(head);
  if (result.output.empty() || !junit_shows_output(result.verdict, show_output)) {
    if (std::holds_alternative<verdict::Failed>(result.verdict) ||
        std::holds_alternative<verdict::FailedWithMessage>(result.verdict)) {
      sink_.write("</testcase>");
    }
    return {};
  }
  sink_.write("<system-out><![CDATA[");
  if (WriteResult written =
          write_repaired_in_pieces(sink_, result.output, cdata_safe_split, append_cdata_body);
      !written) {
    return written;
  }
  sink_.write("]]></system-out></testcase>");
  return {};
}

WriteResult JunitWriter::on_run_finish(const RunTally& tally) {
  try {
    return write_document(tally, std::nullopt);
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory();
  }
}

WriteResult JunitWriter::on_run_interrupted(const RunTally& tally,
                                            std::span<const TestDescriptor* const> running) {
  try {
    return write_document(tally, running);
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory();
  }
}

WriteResult
JunitWriter::write_document(const RunTally& tally,
                            std::optional<std::span<const TestDescriptor* const>> running) {
  // An interrupted document counts what finished and what was running, not what never started.
  const std::uint64_t test_count =
      running ? tally.passed + tally.failed + tally.ignored + tally.measured + running->size()
              : tally.total;
  std::string head = "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"";
  head += std::to_string(running ? running->size() : 0);
  head += "\" failures=\"";
  head += std::to_string(tally.failed);
  head += "\" tests=\"";
  head += std::to_string(test_count);
  head += "\" skipped=\"";
  head += std::to_string(tally.ignored);
  head += "\" >";
  sink_.write(head);
  for (StoredResult& result : results_) {
    if (WriteResult written = write_test_case(result, tally.show_success_output); !written) {
      return written;
    }
    result.output = CapturedOutput(); // written: its memory and file can go
  }
  for (const TestDescriptor* descriptor :
       running.value_or(std::span<const TestDescriptor* const>())) {
    std::string test_case;
    append_test_case_opening(test_case, *descriptor);
    test_case += "0\"><error message=\"terminated while running\" type=\"terminated\"/></testcase>";
    sink_.write(test_case);
  }
  sink_.write("<system-out/><system-err/></testsuite></testsuites>\n");
  results_.clear();
  return sink_.flush();
}

} // namespace vorn::runner

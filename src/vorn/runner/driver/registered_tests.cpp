#include "vorn/runner/driver/registered_tests.h"

#include "vorn/runner/driver/duplicate_names.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <tuple>

// The bounds of the registry section, defined by the linker when some object put an entry there.
// Weak, so that an executable without any registered test still links (both are then null).
// The names are the linker's, hence reserved and outside the naming rules.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
[[gnu::weak]] extern const vorn::internal::TestRecord* const __start_vorn_test_registry[];
[[gnu::weak]] extern const vorn::internal::TestRecord* const __stop_vorn_test_registry[];
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)
}

namespace vorn::runner {

namespace {

constexpr std::string_view kNoTestsLine =
    "error: no tests are registered in this executable; tests in a static library are left out "
    "when the linker drops that library's objects: link it with "
    "vorn_link_whole_archive(<executable> <library>) (CMake)\n";

TestDescriptor descriptor_of(const internal::TestRecord& record, TestLabel name) {
  TestDescriptor descriptor;
  descriptor.test_name = std::move(name);
  descriptor.source_path = StoredText(internal::StaticText{record.file});
  descriptor.first_line = record.line;
  descriptor.first_column = record.column;
  descriptor.last_line = record.line;
  descriptor.last_column = record.column + record.name.size();
  descriptor.kind = TestKind::UnitTest;
  const internal::TestOptions& options = record.options;
  if (options.panic == internal::PanicOption::Any) {
    descriptor.panic_expectation = PanicExpectation::yes();
  } else if (options.panic == internal::PanicOption::WithText) {
    descriptor.panic_expectation =
        PanicExpectation::yes_with_message(StoredText(internal::StaticText{options.panic_text}));
  }
  descriptor.ignored = options.ignored;
  if (options.has_ignore_reason) {
    descriptor.ignore_reason = StoredText(internal::StaticText{options.ignore_reason});
  }
  return descriptor;
}

// A row's name as it may be shown on one line: control bytes as \xNN.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string record_position(const internal::TestRecord& record) {
  return std::string(record.file) + ":" + std::to_string(record.line) + ":" +
         std::to_string(record.column);
}

// Appends one owned test per row of the table, or gives the error line of a bad row name.
std::expected<void, std::string> append_rows(const internal::TestRecord& record,
                                             std::vector<TestEntry>& entries) {
  const std::size_t rows = record.row_count();
  for (std::size_t index = 0; index < rows; ++index) {
    const std::string_view row_name = record.row_name(index);
    if (!internal::is_valid_test_name(row_name)) {
      return std::unexpected("error: row " + std::to_string(index + 1) + " of the test table " +
                             std::string(record.name) + " at " + record_position(record) +
                             " is named \"" + printable(row_name) +
                             "\"; a name is identifiers separated by '::'\n");
    }
    std::string name;
    name.reserve(record.name.size() + 2 + row_name.size());
    name.append(record.name).append("::").append(row_name);
    auto run_row = record.run_row;
    entries.push_back(
        make_entry(descriptor_of(record, TestLabel::owned(std::move(name))),
                   OwnedTest{OwnedTestFunction([run_row, index] { return run_row(index); })}));
  }
  return {};
}

} // namespace

std::expected<std::vector<TestEntry>, std::string>
entries_of_records(std::span<const internal::TestRecord* const> records) {
  std::vector<const internal::TestRecord*> sorted;
  sorted.reserve(records.size());
  for (const internal::TestRecord* record : records) {
    if (record != nullptr) { // a linker may pad the section with zeros
      sorted.push_back(record);
    }
  }
  // By name, then position: neither the link order nor the order of files may show in a run.
  const auto key = [](const internal::TestRecord* record) {
    return std::make_tuple(record->name, std::string_view(record->file), record->line,
                           record->column);
  };
  std::ranges::sort(sorted, [&](const internal::TestRecord* a, const internal::TestRecord* b) {
    return key(a) < key(b);
  });

  std::vector<TestEntry> entries;
  entries.reserve(sorted.size());
  for (const internal::TestRecord* record : sorted) {
    switch (record->kind) {
    case internal::RecordKind::Test:
      entries.push_back(
          make_entry(descriptor_of(*record, TestLabel::fixed(internal::StaticText{record->name})),
                     FixedTest{record->test}));
      break;
    case internal::RecordKind::Benchmark:
      entries.push_back(
          make_entry(descriptor_of(*record, TestLabel::fixed(internal::StaticText{record->name})),
                     FixedBenchmark{record->bench}));
      break;
    case internal::RecordKind::Table:
      if (auto appended = append_rows(*record, entries); !appended) {
        return std::unexpected(std::move(appended.error()));
      }
      break;
    }
  }
  if (entries.empty()) {
    return std::unexpected(std::string(kNoTestsLine));
  }
  if (auto duplicate = duplicate_name_error(entries)) {
    return std::unexpected(std::move(*duplicate));
  }
  return entries;
}

std::expected<std::vector<TestEntry>, std::string> registered_tests() {
  if (__start_vorn_test_registry == nullptr || __stop_vorn_test_registry == nullptr) {
    return entries_of_records({});
  }
  return entries_of_records(std::span(__start_vorn_test_registry, __stop_vorn_test_registry));
}

} // namespace vorn::runner

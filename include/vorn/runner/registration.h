#pragma once

#include "vorn/runner/source_position.h"
#include "vorn/runner/test_entry.h"
#include "vorn/runner/test_kind.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorn::runner {

// Builders for constant registration lists. Each is usable in a constexpr array:
//
//   constexpr TestEntry kTests[] = {
//       test_case("suite::adds", adds),
//       test_case("suite::rejects_zero", rejects_zero).should_panic("divide"),
//       test_case("suite::slow", slow).ignore("takes a minute"),
//       bench_case("suite::copy", copy_benchmark),
//   };
//
// The source position recorded is that of the name's text, which must directly follow the
// builder's opening parenthesis: `test_case("name", ...)`.
struct EntryBuilder {
  TestEntry entry;

  // The test passes only by raising a failure report (whose text contains `expected`, if given).
  constexpr EntryBuilder should_panic() const {
    EntryBuilder copy = *this;
    copy.entry.descriptor.panic_expectation = internal::PanicExpectation::yes();
    return copy;
  }
  constexpr EntryBuilder should_panic(std::string_view expected) const {
    EntryBuilder copy = *this;
    copy.entry.descriptor.panic_expectation =
        internal::PanicExpectation::yes_with_message(expected);
    return copy;
  }
  // The test is not run unless ignored tests are selected.
  constexpr EntryBuilder ignore() const {
    EntryBuilder copy = *this;
    copy.entry.descriptor.ignored = true;
    return copy;
  }
  constexpr EntryBuilder ignore(std::string_view reason) const {
    EntryBuilder copy = ignore();
    copy.entry.descriptor.ignore_reason = StoredText(reason);
    return copy;
  }
  constexpr EntryBuilder kind(TestKind kind) const {
    EntryBuilder copy = *this;
    copy.entry.descriptor.kind = kind;
    return copy;
  }
  // Where the test's name stands when that is not the builder's call (a list that a tool writes
  // for tests declared elsewhere): the file, the name's line, the column of its first character
  // and the column just past its last one. The reports and the discovery show this span.
  constexpr EntryBuilder source_span(std::string_view file, std::uint64_t line,
                                     std::uint64_t first_column, std::uint64_t end_column) const {
    EntryBuilder copy = *this;
    copy.entry.descriptor.source_path = StoredText(file);
    copy.entry.descriptor.first_line = line;
    copy.entry.descriptor.first_column = first_column;
    copy.entry.descriptor.last_line = line;
    copy.entry.descriptor.last_column = end_column;
    return copy;
  }

  constexpr operator TestEntry() const { return entry; }
};

} // namespace vorn::runner

namespace vorn::internal {
constexpr TestDescriptor descriptor_at(std::string_view name, runner::SourcePosition location) {
  TestDescriptor descriptor;
  descriptor.test_name = TestLabel::fixed(name);
  descriptor.source_path = runner::StoredText(std::string_view(location.file));
  // The call's column is that of its opening parenthesis; the name starts after the quote.
  descriptor.first_line = location.line;
  descriptor.first_column = location.column + 2;
  descriptor.last_line = location.line;
  descriptor.last_column = location.column + 2 + name.size();
  return descriptor;
}
} // namespace vorn::internal

namespace vorn::runner {

// A test: a function that takes no arguments and returns success or a failure text.
constexpr EntryBuilder test_case(std::string_view name, TestFunction function,
                                 SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  return {TestEntry{internal::entry_key(), internal::descriptor_at(name, location),
                    internal::TestRunnable(std::in_place_index<0>, internal::FixedTest{function})}};
}
// The same with a name made at run time, which the entry keeps a copy of.
template <class Name>
  requires std::is_same_v<Name, std::string>
EntryBuilder test_case(Name name, TestFunction function,
                       SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  EntryBuilder builder{
      TestEntry{internal::entry_key(), internal::descriptor_at(name, location),
                internal::TestRunnable(std::in_place_index<0>, internal::FixedTest{function})}};
  builder.entry.descriptor.test_name = internal::TestLabel::owned(std::move(name));
  return builder;
}

// A benchmark: a function that takes the BenchHandle and returns success or a failure text.
constexpr EntryBuilder bench_case(std::string_view name, BenchFunction function,
                                  SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  return {TestEntry{
      internal::entry_key(), internal::descriptor_at(name, location),
      internal::TestRunnable(std::in_place_index<1>, internal::FixedBenchmark{function})}};
}

// The runner's entry for an explicit registration list: reads the command line, shows the help,
// lists or runs, and ends the process with status 101 when anything failed. Returns normally
// only after the help, a listing, or a run in which no test failed. Only entries made by
// test_case and bench_case may stand in the list.
void runner_main(std::span<const TestEntry> registered);

} // namespace vorn::runner

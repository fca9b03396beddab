// Any option table and any argument list: the scan either fails with one of its four messages
// or gives occurrences that agree with the table; the usage text keeps its layout.

#include "fuzz_check.h"
#include "fuzz_input.h"

#include "vorn/runner/cli/option_parser.h"
#include "vorn/runner/cli/usage_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fz = vorn::runner::fuzz;
using vorn::runner::ArgumentKind;
using vorn::runner::Occurrence;
using vorn::runner::OptionSpec;
using vorn::runner::ParseFailureKind;

namespace {

// Names, hints and help texts live here while the table refers to them.
struct FuzzTable {
  std::vector<std::string> texts;
  std::vector<OptionSpec> options;
};

// Up to eight options with distinct names: unique names keep every lookup unambiguous. Long
// names have at least two characters, since a one-character name is looked up as a short one.
FuzzTable make_table(fz::InputReader& input) {
  FuzzTable table;
  const std::size_t count = 1 + input.byte() % 8;
  table.texts.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t shape = input.byte();
    OptionSpec option;
    if (shape & 1) {
      option.short_name = static_cast<char>(input.byte());
    }
    if (shape & 2) {
      table.texts.emplace_back(input.text(2 + input.byte() % 6));
      option.long_name = table.texts.back();
    }
    option.kind = (shape & 4) ? ArgumentKind::Value : ArgumentKind::Flag;
    option.occurrence = (shape & 8) ? Occurrence::Repeatable : Occurrence::AtMostOnce;
    table.texts.emplace_back(option.kind == ArgumentKind::Value ? "VALUE" : "");
    option.hint = table.texts.back();
    table.texts.emplace_back(input.text(input.byte() % 96));
    option.help = table.texts.back();

    const bool named = option.short_name || !option.long_name.empty();
    const bool clash = std::ranges::any_of(table.options, [&](const OptionSpec& other) {
      return (option.short_name && other.short_name == option.short_name) ||
             (!option.long_name.empty() && other.long_name == option.long_name);
    });
    if (named && option.long_name.size() != 1 && !clash) {
      table.options.push_back(option);
    }
  }
  return table;
}

std::string expected_message(const vorn::runner::ParseFailure& failure) {
  const std::string& name = failure.option;
  switch (failure.kind) {
  case ParseFailureKind::MissingArgument:
    return "Argument to option '" + name + "' missing";
  case ParseFailureKind::UnknownOption:
    return "Unrecognized option: '" + name + "'";
  case ParseFailureKind::Repeated:
    return "Option '" + name + "' given more than once";
  case ParseFailureKind::UnexpectedArgument:
    return "Option '" + name + "' does not take an argument";
  }
  return {};
}

void check_scan(const FuzzTable& table, const std::vector<std::string>& arguments) {
  const auto scanned = vorn::runner::scan_arguments(table.options, arguments);
  if (!scanned) {
    fz::require(scanned.error().message() == expected_message(scanned.error()),
                "scan failure message out of its template", scanned.error().message());
    return;
  }
  for (const OptionSpec& option : table.options) {
    const std::string name = option.main_name();
    const auto& found = scanned->occurrences(name);
    fz::require(option.occurrence == Occurrence::Repeatable || found.size() <= 1,
                "an option allowed once was recorded twice", name);
    for (const auto& value : found) {
      fz::require(value.has_value() == (option.kind == ArgumentKind::Value),
                  "a flag with a value or a value option without one", name);
    }
  }
  // Free arguments are some of the arguments, in their order.
  auto next = arguments.begin();
  for (const std::string& free : scanned->free_arguments()) {
    next = std::find(next, arguments.end(), free);
    fz::require(next != arguments.end(), "a free argument that was not given", free);
    ++next;
  }
}

// Description rows start in column 25 and hold at most 54 characters, unless one word is longer.
void check_usage(const FuzzTable& table) {
  const std::string usage = vorn::runner::format_usage("Usage: x [OPTIONS]", table.options);
  fz::require(usage.starts_with("Usage: x [OPTIONS]\n\nOptions:\n") && usage.ends_with("\n"),
              "usage text without its frame", usage);
  const std::string indent(24, ' ');
  std::size_t start = usage.find("Options:\n") + 9;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    const std::string_view row = std::string_view(usage).substr(start, end - start);
    start = end + 1;
    if (!row.starts_with(indent) || row.size() <= indent.size() + 54) {
      continue;
    }
    const std::string_view words = row.substr(indent.size());
    fz::require(words.find(' ') == std::string_view::npos, "a description row over 54 characters",
                row);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::InputReader input(data, size);
  const FuzzTable table = make_table(input);
  if (table.options.empty()) {
    return 0;
  }
  check_scan(table, input.nul_separated());
  check_usage(table);
  return 0;
}

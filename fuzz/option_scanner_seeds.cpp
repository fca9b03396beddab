// Writes the option scanner's seeds (corpus/option_scanner/) from the runner's own option table,
// so that they hold its real names, shapes and help lines, or checks that they still do.
//
//   option_scanner_seeds --write CORPUS_DIR    rewrite the seeds
//   option_scanner_seeds --check CORPUS_DIR    exit 1 naming each seed that differs
//
// A seed is what option_scanner_fuzzer.cpp reads: a count byte, then per option a shape byte
// (1 short name, 2 long name, 4 takes a value, 8 repeatable), the short name, the long name's
// length (2 + byte % 6) and text, the help's length (byte % 96) and text; the rest is the
// argument list, NUL-separated. A help longer than a seed holds keeps its leading whole lines.

#include "vorn/runner/cli/option_table.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vorn::runner::ArgumentKind;
using vorn::runner::Occurrence;
using vorn::runner::OptionSpec;
using vorn::runner::RunnerOption;

// The options every seed's table holds, in this order.
constexpr std::array kSeedOptions{RunnerOption::Help, RunnerOption::Format, RunnerOption::Skip,
                                  RunnerOption::UnstableOptions};
constexpr std::size_t kMaxHelp = 95;

struct Seed {
  std::string_view name;
  std::vector<std::string_view> arguments;
};

const std::array<Seed, 3> kSeeds{
    Seed{"failures", {"-hZ", "-", "--h=1", "--frob=3", "-x"}},
    Seed{"repeated", {"-h", "--help", "--format"}},
    Seed{
        "runner_like",
        {"--format=json", "-Zunstable-options", "--skip", "a", "--skip=b", "name", "--", "--help"}},
};

std::string_view leading_lines(std::string_view help) {
  while (help.size() > kMaxHelp) {
    const std::size_t end = help.rfind('\n');
    help = end == std::string_view::npos ? help.substr(0, kMaxHelp) : help.substr(0, end);
  }
  return help;
}

std::string table_bytes() {
  std::string out(1, static_cast<char>(kSeedOptions.size() - 1)); // read back as 1 + byte % 8
  for (const RunnerOption seed_option : kSeedOptions) {
    const OptionSpec& option = vorn::runner::runner_option_row(seed_option).spec;
    const bool has_long = !option.long_name.empty();
    out += static_cast<char>((option.short_name ? 1 : 0) | (has_long ? 2 : 0) |
                             (option.kind == ArgumentKind::Value ? 4 : 0) |
                             (option.occurrence == Occurrence::Repeatable ? 8 : 0));
    if (option.short_name) {
      out += *option.short_name;
    }
    if (has_long) {
      out += static_cast<char>(option.long_name.size() - 2);
      out += option.long_name;
    }
    const std::string_view help = leading_lines(option.help);
    out += static_cast<char>(help.size());
    out += help;
  }
  return out;
}

std::string seed_bytes(const std::string& table, const Seed& seed) {
  std::string bytes = table;
  for (std::size_t index = 0; index < seed.arguments.size(); ++index) {
    if (index != 0) {
      bytes += '\0';
    }
    bytes += seed.arguments[index];
  }
  return bytes;
}

} // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "--write" && mode != "--check") {
    std::fprintf(stderr, "usage: %s --write|--check CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[2];
  const std::string table = table_bytes();
  int status = 0;
  for (const Seed& seed : kSeeds) {
    const std::string path = directory + "/" + std::string(seed.name);
    const std::string expected = seed_bytes(table, seed);
    if (mode == "--write") {
      std::ofstream(path, std::ios::binary) << expected;
      continue;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string actual{std::istreambuf_iterator<char>(file), {}};
    if (actual != expected) {
      std::printf("%s differs from the option table: run %s --write %s\n", path.c_str(), argv[0],
                  directory.c_str());
      status = 1;
    }
  }
  return status;
}

// Cost of loading the terminal entry (once per run when colour may be used) and of the colour
// bytes written around every coloured word.
#include "vorn/runner/term/console_sink.h"
#include "vorn/runner/term/parameterized_string.h"
#include "vorn/runner/term/terminfo_reader.h"
#include "vorn/runner/term/terminfo_search.h"

#include <benchmark/benchmark.h>

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vorn::runner;

// xterm-256color is in every minimal database; the benchmark is skipped where it is not.
std::optional<std::string> xterm_path() {
  return find_terminfo_file("xterm-256color", terminfo_directories(TermEnvironment{}));
}

void BM_LoadEntry(benchmark::State& state) {
  const auto path = xterm_path();
  if (!path) {
    state.SkipWithError("no xterm-256color entry");
    return;
  }
  for (auto _ : state) {
    auto entry = read_terminfo_file(*path);
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_LoadEntry);

void BM_SearchAndLoadEntry(benchmark::State& state) {
  const TermEnvironment environment{.term = "xterm-256color"};
  for (auto _ : state) {
    auto entry = load_term_capabilities(environment);
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_SearchAndLoadEntry);

void BM_ColouredWord(benchmark::State& state) {
  const auto path = xterm_path();
  const auto entry = path ? read_terminfo_file(*path) : std::nullopt;
  if (!entry) {
    state.SkipWithError("no xterm-256color entry");
    return;
  }
  // Flushed to /dev/null, as a report writer flushes once per operation.
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ConsoleSink sink = ConsoleSink::styled(*entry, null_fd);
  for (auto _ : state) {
    (void)sink.set_foreground(2);
    sink.write("ok");
    (void)sink.reset_style();
    benchmark::DoNotOptimize(sink.flush());
  }
  ::close(null_fd);
}
BENCHMARK(BM_ColouredWord);

void BM_ExpandSetaf(benchmark::State& state) {
  constexpr std::string_view setaf =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  const std::array<ExpansionValue, 1> parameters{std::int32_t{2}};
  for (auto _ : state) {
    auto bytes = expand_parameterized(setaf, parameters);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ExpandSetaf);

} // namespace

BENCHMARK_MAIN();

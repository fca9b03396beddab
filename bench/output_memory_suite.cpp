// vorn-output-memory: 100 tests that each print VORN_BENCH_OUTPUT_MIB MiB (default 10) in 64 KiB
// pieces and fail when VORN_BENCH_FAIL is set; bench/output_memory.py runs it in each report
// format and prints the peak resident memory against the output the format shows.
#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/registration.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace {

using namespace vorn::runner;

TestOutcome prints_mebibytes() {
  const char* setting = std::getenv("VORN_BENCH_OUTPUT_MIB");
  const long mebibytes = setting != nullptr ? std::atol(setting) : 10;
  const std::string piece(std::size_t{64} * 1024, 'o');
  for (long count = 0; count < mebibytes * 16; ++count) {
    print_out(piece);
  }
  if (std::getenv("VORN_BENCH_FAIL") != nullptr) {
    raise_failure("failing as asked");
  }
  return {};
}

// clang-format off
#define OUTPUT_TEST(digits) test_case("output::t" #digits, prints_mebibytes),
#define OUTPUT_TENS(prefix)                                                                       \
  OUTPUT_TEST(prefix##0) OUTPUT_TEST(prefix##1) OUTPUT_TEST(prefix##2) OUTPUT_TEST(prefix##3)     \
  OUTPUT_TEST(prefix##4) OUTPUT_TEST(prefix##5) OUTPUT_TEST(prefix##6) OUTPUT_TEST(prefix##7)     \
  OUTPUT_TEST(prefix##8) OUTPUT_TEST(prefix##9)
// clang-format on

constexpr TestEntry kOutputTests[] = {OUTPUT_TENS(0) OUTPUT_TENS(1) OUTPUT_TENS(2) OUTPUT_TENS(
    3) OUTPUT_TENS(4) OUTPUT_TENS(5) OUTPUT_TENS(6) OUTPUT_TENS(7) OUTPUT_TENS(8) OUTPUT_TENS(9)};

static_assert(std::size(kOutputTests) == 100);

} // namespace

int main() {
  runner_main(kOutputTests);
}

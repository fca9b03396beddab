// Any argument list, with any of the runner's variables set from the input: parsing gives
// options, the help, or an error text; a bad variable raises a caught failure report with its
// standard text. Nothing may crash.

#include "fuzz_check.h"
#include "fuzz_input.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/cli/command_line.h"
#include "vorn/runner/process/environment_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fz = vorn::runner::fuzz;
namespace vr = vorn::runner;

namespace {

constexpr std::array kVariables{
    vr::EnvironmentVariable::Experimental,    vr::EnvironmentVariable::UnitTime,
    vr::EnvironmentVariable::IntegrationTime, vr::EnvironmentVariable::DocTime,
    vr::EnvironmentVariable::Shuffle,         vr::EnvironmentVariable::ShuffleSeed,
    vr::EnvironmentVariable::NoCapture,       vr::EnvironmentVariable::ThreadCount,
};

// The first byte says which variables are set; each one set takes the next NUL-separated text.
// All others are unset, so one input always parses the same way.
void set_variables(fz::InputReader& input) {
  const std::uint8_t chosen = input.byte();
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    if (chosen & (1u << i)) {
      const std::string value(input.until_nul());
      ::setenv(vr::variable_name(kVariables[i]), value.c_str(), 1);
    } else {
      ::unsetenv(vr::variable_name(kVariables[i]));
    }
  }
  vr::retake_environment_snapshot();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The help goes to standard output; keep it out of the fuzzer's log.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  fz::keep_finding_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::InputReader input(data, size);
  set_variables(input);
  std::vector<std::string> arguments{"vorn-gemm-e2e"};
  for (std::string& argument : input.nul_separated()) {
    arguments.push_back(std::move(argument));
  }

  // A failure report's text goes into this buffer rather than standard error.
  const vr::CaptureHandle previous = vr::set_capture(std::make_shared<vr::CaptureBuffer>());
  const auto outcome = vr::catch_failure([&] { return vr::parse_run_options(arguments); });
  const vr::CaptureHandle report = vr::set_capture(previous);
  if (!outcome) {
    fz::require(report->size() > 0, "a failure report without its standard text");
    return 0;
  }
  if (const auto* error = std::get_if<std::string>(&*outcome)) {
    fz::require(!error->empty(), "an empty error text");
  }
  return 0;
}

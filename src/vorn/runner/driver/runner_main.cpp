/*
 * Takes a test executable from its command line to its exit status. Both runner_main overloads
 * collect the arguments, obtain a checked set of tests, one from the caller and one from the
 * registry, and hand them to run_entries. That shows help, lists the tests, or prepares the
 * process step by step and runs them through console_run. Its errors go through fail_with_line,
 * which does not return, so a return from run_entries means help, a listing or a passing run, and
 * only the exit cleanup is left to do.
 */
#include "vorn/runner/main.h"
#include "vorn/runner/registration.h"

#include "vorn/runner/capture/abort_hook.h"
#include "vorn/runner/capture/capture_inheritance.h"
#include "vorn/runner/capture/crash_output.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/cli/command_line.h"
#include "vorn/runner/driver/console_driver.h"
#include "vorn/runner/driver/duplicate_names.h"
#include "vorn/runner/driver/junit_output_file.h"
#include "vorn/runner/driver/premature_exit_file.h"
#include "vorn/runner/driver/registered_tests.h"
#include "vorn/runner/engine/exit_guard.h"
#include "vorn/runner/engine/test_processes.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/process_exit.h"
#include "vorn/runner/process/process_start.h"
#include "vorn/runner/records/environment.h"
#include "vorn/runner/text/utf8.h"

#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vorn::runner {

namespace {

std::vector<std::string> collect_arguments() {
  std::vector<std::string> arguments;
  const std::span<char* const> raw = process_arguments();
  arguments.reserve(raw.size());
  for (std::size_t index = 0; index < raw.size(); ++index) {
    std::string argument(raw[index]);
    if (!utf8::is_valid(argument)) {
      // The number counts from zero over everything process_arguments() gives, so it is an index
      // into that span.
      raise_failure("argument " + std::to_string(index) + " is not valid UTF-8 text");
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

// Table rows become OwnedTest entries in registered_tests(), so only the overload that takes a
// caller's list applies this check.
void check_fixed_entries(std::span<const TestEntry> registered) {
  for (const TestEntry& entry : registered) {
    if (!std::holds_alternative<FixedTest>(entry.runnable) &&
        !std::holds_alternative<FixedBenchmark>(entry.runnable)) {
      raise_failure("tests that are not fixed were passed to runner_main, which takes fixed "
                    "registration lists only");
    }
  }
}

// The result of the write is dropped because the process ends with the failure status either way.
[[noreturn]] void fail_with_line(std::string_view line) {
  (void)write_all(STDERR_FILENO, line);
  exit_process(kFailureExitStatus);
}

// Everything after the registered tests are known: the same for both entries.
void run_entries(const std::vector<std::string>& arguments, std::span<const TestEntry> registered) {
  ParseOutcome outcome = parse_run_options(arguments);
  if (std::holds_alternative<HelpShown>(outcome)) {
    return;
  }
  if (const auto* error = std::get_if<std::string>(&outcome)) {
    fail_with_line("error: " + *error + "\n");
  }
  RunOptions& options = std::get<RunOptions>(outcome);

  // Listing returns before anything is forked or created, so it leaves no premature-exit file or
  // JUnit document to clean up.
  if (options.list_only) {
    if (const WriteResult listed = console_list(options, registered); !listed) {
      fail_with_line("error: io error when listing tests: " + describe_os_error(listed.error()) +
                     "\n");
    }
    return;
  }

  options.isolation = read_isolation_variable();
  options.finish_limit = read_finish_limit_variable();
  // Forked first, while this process has one thread and nothing of the run exists yet.
  std::unique_ptr<TestProcesses> processes;
  if (options.isolation == TestIsolation::Process) {
    auto started = TestProcesses::start(options, registered);
    if (!started) {
      fail_with_line(started.error());
    }
    processes = std::move(*started);
  }

  // Comes after the fork above, so this process is the one recorded as the file's creator, and
  // only the creator removes it.
  if (auto created = create_premature_exit_file(); !created) {
    fail_with_line(std::move(created.error()));
  }
  if (!options.no_capture) {
    install_abort_hook();
    enable_capture_inheritance();
  }
  install_test_crash_report();
  std::optional<JunitOutputFile> junit_file;
  if (options.junit_output_file) {
    auto created = JunitOutputFile::create(*options.junit_output_file);
    if (!created) {
      fail_with_line(created.error());
    }
    // The move empties the temporary path in `created`, so its destructor at the end of this block
    // does not unlink the file still being written.
    junit_file.emplace(std::move(*created));
  }
  arm_exit_guard();
  const auto ran =
      console_run(options, registered, junit_file ? &*junit_file : nullptr, processes.get());
  // Disarmed before the exits below: those are the runner's own, and the guard must not report
  // them as a test ending the process.
  disarm_exit_guard();
  processes.reset(); // no test's process outlives the run
  restore_default_report();
  junit_file.reset(); // an incomplete document's temporary file goes before any exit
  if (!ran) {
    fail_with_line("error: io error when running tests: " + describe_os_error(ran.error()) + "\n");
  }
  // The signal is looked at before the verdict: a run that was interrupted after a test had failed
  // ends by the signal, not with the failure status.
  if (ran->terminating_signal != 0) {
    exit_by_signal(ran->terminating_signal);
  }
  // A failure raised after its test had finished was reported on standard error; it cannot
  // change a verdict already written, but the run must not look like a success.
  if (!ran->passed || late_failure_seen()) {
    exit_process(kFailureExitStatus);
  }
}

} // namespace

void runner_main(std::span<const TestEntry> registered) {
  const std::vector<std::string> arguments = collect_arguments();
  check_fixed_entries(registered);
  // A name given twice could not be selected on its own (--exact, CTest); refuse it at once.
  if (std::optional<std::string> duplicate = duplicate_name_error(registered)) {
    fail_with_line(*duplicate);
  }
  run_entries(arguments, registered);
  // Reached only when run_entries returns; without it a passing run would leave the premature-exit
  // file behind and look like a crash to the caller.
  run_exit_cleanup();
}

void runner_main() {
  const std::vector<std::string> arguments = collect_arguments();
  std::expected<std::vector<TestEntry>, std::string> registered = registered_tests();
  if (!registered) {
    fail_with_line(registered.error());
  }
  run_entries(arguments, *registered);
  run_exit_cleanup();
}

} // namespace vorn::runner

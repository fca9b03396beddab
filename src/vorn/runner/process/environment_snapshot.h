#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::runner {

// Every environment variable the runner reads, one per row of the table below and in its order.
enum class EnvironmentVariable : std::uint8_t {
  // The runner's own.
  ThreadCount,
  NoCapture,
  Shuffle,
  ShuffleSeed,
  UnitTime,
  IntegrationTime,
  DocTime,
  Experimental,
  MinStack,
  Isolation,
  FinishLimit,
  Backtrace,
  // A build system's test protocol, set by the engine that runs this executable.
  TestFilter,
  FailFast,
  JunitOutputFile,
  TotalShards,
  ShardIndex,
  ShardStatusFile,
  PrematureExitFile,
  // The terminal's and the system's.
  Term,
  Terminfo,
  TerminfoDirs,
  Home,
  MsysConsole,
  TemporaryDirectory,
};

inline constexpr std::size_t kEnvironmentVariableCount =
    static_cast<std::size_t>(EnvironmentVariable::TemporaryDirectory) + 1;

// What a value that is not valid UTF-8 is taken as.
enum class ValueEncoding : std::uint8_t {
  Utf8,  // unset
  Bytes, // the value, byte for byte
};

struct EnvironmentVariableRow {
  EnvironmentVariable variable;
  const char* name;
  ValueEncoding encoding;
};

inline constexpr std::array<EnvironmentVariableRow, kEnvironmentVariableCount>
    kEnvironmentVariableRows{{
        {EnvironmentVariable::ThreadCount, "VORN_TEST_THREADS", ValueEncoding::Utf8},
        {EnvironmentVariable::NoCapture, "VORN_TEST_NOCAPTURE", ValueEncoding::Utf8},
        {EnvironmentVariable::Shuffle, "VORN_TEST_SHUFFLE", ValueEncoding::Utf8},
        {EnvironmentVariable::ShuffleSeed, "VORN_TEST_SHUFFLE_SEED", ValueEncoding::Utf8},
        {EnvironmentVariable::UnitTime, "VORN_TEST_TIME_UNIT", ValueEncoding::Utf8},
        {EnvironmentVariable::IntegrationTime, "VORN_TEST_TIME_INTEGRATION", ValueEncoding::Utf8},
        {EnvironmentVariable::DocTime, "VORN_TEST_TIME_DOCTEST", ValueEncoding::Utf8},
        {EnvironmentVariable::Experimental, "VORN_EXPERIMENTAL", ValueEncoding::Utf8},
        {EnvironmentVariable::MinStack, "VORN_MIN_STACK", ValueEncoding::Utf8},
        {EnvironmentVariable::Isolation, "VORN_TEST_ISOLATION", ValueEncoding::Utf8},
        {EnvironmentVariable::FinishLimit, "VORN_TEST_TIMEOUT", ValueEncoding::Utf8},
        {EnvironmentVariable::Backtrace, "VORN_BACKTRACE", ValueEncoding::Bytes},
        {EnvironmentVariable::TestFilter, "TESTBRIDGE_TEST_ONLY", ValueEncoding::Utf8},
        {EnvironmentVariable::FailFast, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST", ValueEncoding::Utf8},
        {EnvironmentVariable::JunitOutputFile, "XML_OUTPUT_FILE", ValueEncoding::Utf8},
        {EnvironmentVariable::TotalShards, "TEST_TOTAL_SHARDS", ValueEncoding::Utf8},
        {EnvironmentVariable::ShardIndex, "TEST_SHARD_INDEX", ValueEncoding::Utf8},
        {EnvironmentVariable::ShardStatusFile, "TEST_SHARD_STATUS_FILE", ValueEncoding::Utf8},
        {EnvironmentVariable::PrematureExitFile, "TEST_PREMATURE_EXIT_FILE", ValueEncoding::Utf8},
        {EnvironmentVariable::Term, "TERM", ValueEncoding::Utf8},
        {EnvironmentVariable::Terminfo, "TERMINFO", ValueEncoding::Bytes},
        {EnvironmentVariable::TerminfoDirs, "TERMINFO_DIRS", ValueEncoding::Utf8},
        {EnvironmentVariable::Home, "HOME", ValueEncoding::Bytes},
        {EnvironmentVariable::MsysConsole, "MSYSCON", ValueEncoding::Bytes},
        {EnvironmentVariable::TemporaryDirectory, "TMPDIR", ValueEncoding::Bytes},
    }};

// A row left out, or out of place, would make a lookup read another variable.
constexpr bool environment_rows_follow_the_enumeration() {
  for (std::size_t index = 0; index < kEnvironmentVariableRows.size(); ++index) {
    if (kEnvironmentVariableRows[index].variable != static_cast<EnvironmentVariable>(index)) {
      return false;
    }
  }
  return true;
}
static_assert(environment_rows_follow_the_enumeration(),
              "row i of the table describes EnvironmentVariable(i)");

constexpr const char* variable_name(EnvironmentVariable variable) {
  return kEnvironmentVariableRows[static_cast<std::size_t>(variable)].name;
}

// The variable's value in the process's snapshot of its environment: none when it was unset, or
// when its row asks for UTF-8 and the value is not. The snapshot is taken once, before main in
// every program that links the start-up hook (`process_start`), else at the first read; it is
// read-only afterwards, and a forked child inherits it.
[[nodiscard]] const std::optional<std::string>& environment_value(EnvironmentVariable variable);

// Takes the snapshot unless it is taken already; safe to call from any thread.
void take_environment_snapshot();

// Reads the environment into the snapshot again, for tests that change the environment. Only
// while no other thread can read the snapshot: the values read before are replaced in place.
void retake_environment_snapshot();

} // namespace vorn::runner

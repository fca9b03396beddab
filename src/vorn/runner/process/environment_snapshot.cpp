/*
 * Copies the listed environment variables into one array, indexed by the enumeration, which later
 * lookups read instead of calling getenv. The first call to reach the array fills it.
 */
#include "vorn/runner/process/environment_snapshot.h"

#include "vorn/runner/text/utf8.h"

#include <cstdlib>

namespace vorn::runner {

namespace {

using EnvironmentValues = std::array<std::optional<std::string>, kEnvironmentVariableCount>;

// A variable set to an empty string gives an empty text, not nullopt.
std::optional<std::string> read_variable(const EnvironmentVariableRow& row) {
  const char* value = std::getenv(row.name);
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string text(value);
  if (row.encoding == ValueEncoding::Utf8 && !utf8::is_valid(text)) {
    return std::nullopt;
  }
  return text;
}

EnvironmentValues read_environment_values() {
  EnvironmentValues values;
  for (const EnvironmentVariableRow& row : kEnvironmentVariableRows) {
    values[static_cast<std::size_t>(row.variable)] = read_variable(row);
  }
  return values;
}

// Never freed: a thread that outlives main may still read it while the process exits.
EnvironmentValues& snapshot() {
  // Initialisation of a local static runs once, even when several threads arrive together.
  static EnvironmentValues* const values = new EnvironmentValues(read_environment_values());
  return *values;
}

} // namespace

const std::optional<std::string>& environment_value(EnvironmentVariable variable) {
  return snapshot()[static_cast<std::size_t>(variable)];
}

void take_environment_snapshot() {
  (void)snapshot();
}

void retake_environment_snapshot() {
  // Assigns into the same array, so references handed out earlier stay valid but see the new
  // values.
  snapshot() = read_environment_values();
}

} // namespace vorn::runner

#pragma once

#include "vorn/runner/process/environment_snapshot.h"

#include <cstdlib>

// The runner reads its variables from a snapshot of the environment, taken once: a test that
// changes a variable retakes it, so that the readers see the change.
namespace vorn::runner::testing {

inline void set_variable(EnvironmentVariable variable, const char* value) {
  ::setenv(variable_name(variable), value, 1);
  retake_environment_snapshot();
}

inline void unset_variable(EnvironmentVariable variable) {
  ::unsetenv(variable_name(variable));
  retake_environment_snapshot();
}

} // namespace vorn::runner::testing

#pragma once

#include "vorn/runner/internal/test_descriptor.h"
#include "vorn/runner/internal/test_runnable.h"

#include <utility>

namespace vorn::internal {

// What the builders put first in every entry. No code outside them can make one, so an entry
// cannot be spelled out by hand.
class EntryKey {
  constexpr EntryKey() = default;
  friend constexpr EntryKey entry_key();
};
constexpr EntryKey entry_key() {
  return EntryKey();
}

} // namespace vorn::internal

namespace vorn::runner {

// One test or benchmark of a registration list. Entries are made by test_case and bench_case
// (<vorn/runner/registration.h>) or by VORN_TEST and its kin; what an entry holds is the runner's.
struct TestEntry {
  [[no_unique_address]] internal::EntryKey key;
  internal::TestDescriptor descriptor;
  internal::TestRunnable runnable;
};

} // namespace vorn::runner

namespace vorn::internal {
inline runner::TestEntry make_entry(TestDescriptor descriptor, TestRunnable runnable) {
  return {entry_key(), std::move(descriptor), std::move(runnable)};
}
} // namespace vorn::internal

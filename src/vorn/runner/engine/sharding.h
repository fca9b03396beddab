#pragma once

#include "vorn/runner/records/test_entry_parts.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vorn::runner {

// The sharding protocol of build systems and CI runners: a run told by TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX that it is shard `index` of `total` runs only its part of the selection, so that
// the shards together run every selected test exactly once. The file TEST_SHARD_STATUS_FILE names
// is created to tell the caller that this runner understands the protocol.

struct Shard {
  std::uint64_t index = 0;
  std::uint64_t total = 1;
};

// The shard of this run when both variables are set; a bad value raises a failure report.
std::optional<Shard> read_shard_variables();

// Creates the status file when its variable names one; failing to raises a failure report.
void touch_shard_status_file();

// Keeps the entries whose position in the selection sorted by name, modulo the total, is the
// shard's index; the kept entries stay in their order.
void keep_shard(std::vector<TestEntry>& selected, Shard shard);

// Applies the protocol to a run's selection: touches the status file, then keeps this run's shard.
// Without the variables the selection is left alone.
void apply_test_sharding(std::vector<TestEntry>& selected);

} // namespace vorn::runner

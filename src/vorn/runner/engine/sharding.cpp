/*
 * Cuts the selected entries down to the share of one shard, as set by environment variables.
 * apply_test_sharding first touches the status file, so that happens even when the shard variables
 * are unset or malformed, then reads the shard and filters the vector in place. Bad values and a
 * file that cannot be opened end in a raised failure.
 */
#include "vorn/runner/engine/sharding.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/integer_parse.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vorn::runner {

std::optional<Shard> read_shard_variables() {
  const std::optional<std::string>& total_text =
      environment_value(EnvironmentVariable::TotalShards);
  const std::optional<std::string>& index_text = environment_value(EnvironmentVariable::ShardIndex);
  // Both variables must be set; with just one, its value is not even parsed and all entries stay.
  if (!total_text || !index_text) {
    return std::nullopt;
  }
  const auto total = parse_integer(*total_text);
  if (!total || *total == 0) {
    raise_failure(std::string(variable_name(EnvironmentVariable::TotalShards)) + " is `" +
                  *total_text + "`, should be a positive integer.");
  }
  const auto index = parse_integer(*index_text);
  // Indexes count from zero: a total of 3 admits 0, 1 and 2.
  if (!index || *index >= *total) {
    raise_failure(std::string(variable_name(EnvironmentVariable::ShardIndex)) + " is `" +
                  *index_text + "`, should be an integer less than " +
                  variable_name(EnvironmentVariable::TotalShards) + " (" + std::to_string(*total) +
                  ").");
  }
  return Shard{*index, *total};
}

void touch_shard_status_file() {
  const std::optional<std::string>& path = environment_value(EnvironmentVariable::ShardStatusFile);
  if (!path) {
    return;
  }
  int fd = -1;
  do {
    // Without O_TRUNC an existing file keeps its content; an open interrupted by a signal is tried
    // again.
    fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    raise_failure(std::string(variable_name(EnvironmentVariable::ShardStatusFile)) + " is `" +
                  *path + "`, which cannot be created: " + describe_os_error(last_os_error()));
  }
  ::close(fd);
}

// Needs a nonzero total, which read_shard_variables ensures, as it is used as a divisor.
void keep_shard(std::vector<TestEntry>& selected, Shard shard) {
  std::vector<std::size_t> by_name(selected.size());
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::ranges::stable_sort(by_name, [&](std::size_t a, std::size_t b) {
    return label_text(selected[a].descriptor.test_name) <
           label_text(selected[b].descriptor.test_name);
  });
  std::vector<bool> kept(selected.size(), false);
  for (std::size_t position = 0; position < by_name.size(); ++position) {
    // The rank by name decides, not the place in the list: of five entries, shard 1 of 2 keeps
    // ranks 1 and 3.
    kept[by_name[position]] = position % shard.total == shard.index;
  }
  std::size_t next = 0;
  for (std::size_t index = 0; index < selected.size(); ++index) {
    if (kept[index]) {
      // Kept entries slide forward in their original order; the check avoids moving an entry onto
      // itself.
      if (next != index) {
        selected[next] = std::move(selected[index]);
      }
      ++next;
    }
  }
  selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(next), selected.end());
}

void apply_test_sharding(std::vector<TestEntry>& selected) {
  touch_shard_status_file();
  if (const std::optional<Shard> shard = read_shard_variables()) {
    keep_shard(selected, *shard);
  }
}

} // namespace vorn::runner

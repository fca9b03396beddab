#pragma once

#include "vorn/runner/records/run_options.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner {

// How many tests run at once: the option, else the thread-count variable (read on every call; a
// bad value raises its failure report), else the processors available to the process, else 1.
std::size_t resolve_thread_count(const RunOptions& options);

// The processors this process may use: its affinity set (or the online processors when that
// cannot be read), lowered to its control group's processor quota; none when nothing is known.
std::optional<std::size_t> available_processors();

namespace detail {
// Whole processors allowed by a cgroup v2 "cpu.max" text ("max 100000" or "200000 100000").
[[nodiscard]] std::optional<std::size_t> quota_from_cpu_max(std::string_view text);
// Whole processors allowed by cgroup v1 "cpu.cfs_quota_us" and "cpu.cfs_period_us" texts.
[[nodiscard]] std::optional<std::size_t> quota_from_cfs(std::string_view quota,
                                                        std::string_view period);

// A control-group directory holding the processor limits, with its hierarchy's version.
struct CgroupDirectory {
  std::string path;
  std::string mount_point; // the limits are looked up from `path` up to here
  bool v2 = false;
};
// The directories of the process's cpu control group, from the texts of /proc/self/cgroup and
// /proc/self/mountinfo.
std::vector<CgroupDirectory> cpu_cgroup_directories(std::string_view cgroup_text,
                                                    std::string_view mountinfo_text);
} // namespace detail

} // namespace vorn::runner

/*
 * Works out how many tests run at once, from an explicit setting down to what the kernel grants
 * the process. The processor count starts from the affinity mask, or from the online processors
 * when that gives nothing, and a control-group quota can only lower it. For the quota, the texts
 * of /proc/self/cgroup and /proc/self/mountinfo are matched into directories, and each directory
 * is walked up to its mount point for the tightest limit. A kernel source that cannot be read
 * yields an empty optional, and the others still decide.
 */
#include "vorn/runner/engine/thread_count.h"

#include "vorn/runner/process/read_file.h"
#include "vorn/runner/records/environment.h"
#include "vorn/runner/records/integer_parse.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <unistd.h>

namespace vorn::runner {

namespace {

// The affinity set, sized up from 1024 processors until the kernel's mask fits.
std::optional<std::size_t> affinity_count() {
  // EINVAL is how the kernel says that the mask is too small, so only that error leads to the
  // next, doubled size; the last try is for 4194304 processors.
  for (std::size_t processors = 1024; processors <= (std::size_t{1} << 22); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr) {
      return std::nullopt;
    }
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set);
    const int result = ::sched_getaffinity(0, size, set);
    // Saved at once, since CPU_FREE may change errno before it is tested.
    const int error = errno;
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (result == 0) {
      return count > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(count)) : std::nullopt;
    }
    if (error != EINVAL) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> online_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(count)) : std::nullopt;
}

// A whole small file; none when it cannot be read or is larger than a control file can be.
std::optional<std::string> read_small_file(const std::string& path) {
  constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  // One byte past the limit is asked for, so that a text of exactly the limit still passes while a
  // longer one shows itself by its size.
  auto text = read_file(path, kMaxBytes + 1);
  if (!text || text->size() > kMaxBytes) {
    return std::nullopt;
  }
  return std::move(*text);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  return text;
}

// Splits off the text before `separator` and returns it; `text` keeps the rest.
std::string_view next_field(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  // Without a separator `end` is npos, so the field is the whole text and `text` becomes empty,
  // which ends the callers' loops.
  const std::string_view field = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return field;
}

bool list_contains(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    // Whole items are compared, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
    if (next_field(list, ',') == item) {
      return true;
    }
  }
  return false;
}

// Mount points escape blanks and backslashes as three octal digits.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The length test keeps all three digit reads inside the field. A first digit of at most 3
    // keeps the value within one byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

struct Mount {
  std::string root;
  std::string mount_point;
  bool v2 = false;
};

// Reads one mountinfo line; none unless it is a cgroup v2 mount or a v1 mount that carries the cpu
// controller. Root and mount point are the fourth and fifth fields; a varying number of optional
// fields follows, so the type and options are found from the lone dash.
std::optional<Mount> parse_cgroup_mount(std::string_view line) {
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    if (line.empty()) {
      return std::nullopt;
    }
    field = next_field(line, ' ');
  }
  const std::size_t dash = line.find("- ");
  if (dash == std::string_view::npos || (dash != 0 && line[dash - 1] != ' ')) {
    return std::nullopt;
  }
  std::string_view tail = line.substr(dash + 2);
  const std::string_view type = next_field(tail, ' ');
  next_field(tail, ' '); // source
  const std::string_view super_options = trim(tail);
  if (type == "cgroup2") {
    return Mount{unescape_mount_field(fields[3]), unescape_mount_field(fields[4]), true};
  }
  if (type == "cgroup" && list_contains(super_options, "cpu")) {
    return Mount{unescape_mount_field(fields[3]), unescape_mount_field(fields[4]), false};
  }
  return std::nullopt;
}

// The lowest quota along the path from the group's directory up to its mount point.
std::optional<std::size_t> quota_along(const detail::CgroupDirectory& directory) {
  std::optional<std::size_t> lowest;
  std::string path = directory.path;
  for (;;) {
    std::optional<std::size_t> quota;
    if (directory.v2) {
      if (auto text = read_small_file(path + "/cpu.max")) {
        quota = detail::quota_from_cpu_max(*text);
      }
    } else {
      auto quota_text = read_small_file(path + "/cpu.cfs_quota_us");
      auto period_text = read_small_file(path + "/cpu.cfs_period_us");
      if (quota_text && period_text) {
        quota = detail::quota_from_cfs(*quota_text, *period_text);
      }
    }
    // A group is also bound by its ancestors' limits, so every level counts: a quota of 4 below a
    // parent with 2 gives 2. A level without a readable limit is passed over.
    if (quota && (!lowest || *quota < *lowest)) {
      lowest = quota;
    }
    const std::size_t slash = path.rfind('/');
    // Tested after the level was read, so the mount point itself is included. With the mount point
    // "/sys/fs/cgroup", the path "/sys/fs/cgroup/a/b" is cut to "/sys/fs/cgroup/a", then to the
    // mount point, where the walk ends.
    if (path.size() <= directory.mount_point.size() || slash == std::string::npos ||
        slash < directory.mount_point.size()) {
      return lowest;
    }
    path.resize(slash);
  }
}

std::optional<std::size_t> cgroup_quota() {
  const auto cgroup_text = read_small_file("/proc/self/cgroup");
  const auto mountinfo_text = read_small_file("/proc/self/mountinfo");
  if (!cgroup_text || !mountinfo_text) {
    return std::nullopt;
  }
  std::optional<std::size_t> lowest;
  for (const auto& directory : detail::cpu_cgroup_directories(*cgroup_text, *mountinfo_text)) {
    const auto quota = quota_along(directory);
    if (quota && (!lowest || *quota < *lowest)) {
      lowest = quota;
    }
  }
  return lowest;
}

} // namespace

namespace detail {

std::optional<std::size_t> quota_from_cpu_max(std::string_view text) {
  text = trim(text);
  const std::string_view quota = next_field(text, ' ');
  if (quota == "max") {
    return std::nullopt;
  }
  const auto quota_value = parse_integer(quota);
  const auto period_value = parse_integer(trim(text));
  if (!quota_value || !period_value || *period_value == 0) {
    return std::nullopt;
  }
  // Rounds down, but not to zero: "150000 100000" gives 1, and "50000 100000" gives 0, raised to
  // 1.
  return std::max<std::uint64_t>(*quota_value / *period_value, 1);
}

std::optional<std::size_t> quota_from_cfs(std::string_view quota, std::string_view period) {
  // A quota of -1 means unlimited and fails the integer rule, like any other negative value.
  const auto quota_value = parse_integer(trim(quota));
  const auto period_value = parse_integer(trim(period));
  if (!quota_value || !period_value || *period_value == 0) {
    return std::nullopt;
  }
  return std::max<std::uint64_t>(*quota_value / *period_value, 1);
}

std::vector<CgroupDirectory> cpu_cgroup_directories(std::string_view cgroup_text,
                                                    std::string_view mountinfo_text) {
  std::vector<Mount> mounts;
  while (!mountinfo_text.empty()) {
    if (auto mount = parse_cgroup_mount(next_field(mountinfo_text, '\n'))) {
      mounts.push_back(std::move(*mount));
    }
  }
  std::vector<CgroupDirectory> directories;
  while (!cgroup_text.empty()) {
    std::string_view line = next_field(cgroup_text, '\n');
    const std::string_view hierarchy = next_field(line, ':');
    const std::string_view controllers = next_field(line, ':');
    const std::string_view group = line;
    // The v2 line has the form "0::/group"; a v1 line names its controllers, as in
    // "4:cpu,cpuacct:/group".
    const bool v2 = hierarchy == "0" && controllers.empty();
    if (group.empty() || (!v2 && !list_contains(controllers, "cpu"))) {
      continue;
    }
    for (const Mount& mount : mounts) {
      if (mount.v2 != v2 || !group.starts_with(mount.root)) {
        continue;
      }
      std::string_view relative = group.substr(mount.root.size());
      if (mount.root != "/" && !relative.empty() && relative.front() != '/') {
        continue; // "/a" is not inside the root "/ab"
      }
      while (!relative.empty() && relative.back() == '/') {
        relative.remove_suffix(1);
      }
      // Under the root "/", the group "/a/b" leaves "a/b" and needs its slash back; under the root
      // "/ab", the group "/ab/c" leaves "/c" and has it already.
      const bool needs_slash = !relative.empty() && relative.front() != '/';
      directories.push_back({mount.mount_point + (needs_slash ? "/" : "") + std::string(relative),
                             mount.mount_point, v2});
      break;
    }
  }
  return directories;
}

} // namespace detail

std::optional<std::size_t> available_processors() {
  std::optional<std::size_t> count = affinity_count();
  if (!count) {
    count = online_count();
  }
  if (!count) {
    return std::nullopt;
  }
  // With 8 processors and a quota of 2 the answer is 2. Both numbers are at least 1 here, so the
  // result is never zero.
  if (const auto quota = cgroup_quota()) {
    count = std::min(*count, *quota);
  }
  return count;
}

std::size_t resolve_thread_count(const RunOptions& options) {
  // The option returns before the variable is read, so a bad value there goes unnoticed when the
  // option is set.
  if (options.thread_count) {
    return *options.thread_count;
  }
  if (const auto from_variable = read_thread_count_variable()) {
    return *from_variable;
  }
  return available_processors().value_or(1);
}

} // namespace vorn::runner

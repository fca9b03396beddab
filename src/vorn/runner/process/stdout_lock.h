#pragma once

#include "vorn/runner/process/fd_write.h"

#include <mutex>
#include <string_view>

namespace vorn::runner {

// The one lock of standard output. Every writer of the runner's own output (reports, listings,
// help) writes under it, and the hook of a failure that cannot be caught takes it for good, so
// nothing reaches standard output after the captured bytes that the hook writes there.
// Recursive, so the hook cannot deadlock on a thread that already holds it.
std::recursive_mutex& stdout_lock();

// Writes all bytes to `fd` under the standard output lock.
[[nodiscard]] WriteResult write_all_locked(int fd, std::string_view bytes);

} // namespace vorn::runner

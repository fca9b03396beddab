#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>

namespace vorn::runner {

// The first `max_bytes` bytes of a regular file (all of it when it is shorter). Opened so that a
// FIFO or device planted at the path can neither stall the read nor become the controlling
// terminal; anything but a regular file is refused with EINVAL.
std::expected<std::string, std::error_code> read_file(const std::string& path,
                                                      std::size_t max_bytes);

} // namespace vorn::runner

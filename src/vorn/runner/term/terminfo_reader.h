#pragma once

#include "vorn/runner/term/term_capabilities.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner {

// Reads a compiled terminal entry (legacy 16-bit or 32-bit numbers) from its bytes. Only the
// standard capabilities are read; absent and cancelled ones are left out. Returns nothing when
// the bytes are not a valid entry.
[[nodiscard]] std::optional<TermCapabilities> parse_terminfo(std::string_view bytes);

// Reads and parses the entry file at `path`; nothing when it cannot be read or is invalid.
[[nodiscard]] std::optional<TermCapabilities> read_terminfo_file(const std::string& path);

} // namespace vorn::runner

#pragma once

#include "vorn/runner/context.h"

#include <string>

namespace vorn::runner {

// The lines that a failure report raised on the calling thread shows after its text: one
// "\n  context: ..." per open scope, outer first, the starter's (written as this thread started)
// before the thread's own. Empty, without allocating, when there is none.
std::string context_lines();

// The calling thread's context lines for a thread it starts, or nullptr when it has none.
std::string* context_lines_for_new_thread() noexcept;

// Takes over the lines that the thread's starter wrote (owned; nullptr for none).
void adopt_starter_context(std::string* lines) noexcept;

// Releases the starter's lines as the thread ends.
void release_starter_context() noexcept;

} // namespace vorn::runner

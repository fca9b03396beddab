#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::runner {

// Gives the calling thread its name: the full text is kept for failure reports (the kernel keeps
// only 15 bytes), and the truncated text is handed to the kernel for debuggers and `ps`.
void set_current_thread_name(std::string_view name);

// Forgets the calling thread's name; threads started through the runner do this as they end.
void release_thread_name() noexcept;

// "main" for the process's main thread, the given name, or "<unnamed>".
std::string_view current_thread_name() noexcept;

// The operating system's id of the calling thread.
std::uint64_t current_thread_id() noexcept;

bool is_main_thread() noexcept;

} // namespace vorn::runner

#pragma once

#include <string>
#include <string_view>

namespace vorn::runner {

enum class BacktraceStyle { Off, Short, Full };

// "stack backtrace:" and the frames of the calling thread, one line each with its source file
// and line below when known. The short style leaves out the runner's own frames, the thread start
// and the C++ library's internals, and ends with a note on the full style, which shows every
// frame with its address.
[[nodiscard]] std::string backtrace_text(BacktraceStyle style);

// The qualified name of a demangled function, without return type and parameters:
// "std::thread::_State_impl<...>::_M_run" from "void std::thread::_State_impl<...>::_M_run()".
[[nodiscard]] std::string_view qualified_name(std::string_view function);

} // namespace vorn::runner

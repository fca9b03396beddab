#pragma once

namespace vorn::runner {

// Whether a failure report thrown from the calling point would end in std::terminate before any
// handler or cleanup takes it: the search that throwing starts with, done without throwing. True
// when the first frame that would act on it is one that no exception may leave (a destructor, a
// noexcept function) and that GCC's code marks as such. Frames that mark it with a catch-all
// handler of their own (clang's code) cannot be told apart from a catch (...) of the code under
// test and count as a handler. Costs a walk of the stack: for failures only. Not noexcept, so
// that its own frame does not read as one that no exception may leave.
[[nodiscard]] bool raising_would_terminate();

} // namespace vorn::runner

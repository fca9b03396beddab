#pragma once

namespace vorn::internal {

// A callable passed across the library's edge as a function and an untyped pointer to it, so
// that what runs around the call (handlers, checks) is compiled once in the runner.
using ErasedCall = void (*)(void* callable);

template <class Callable> void call_erased(void* callable) {
  (*static_cast<Callable*>(callable))();
}

} // namespace vorn::internal

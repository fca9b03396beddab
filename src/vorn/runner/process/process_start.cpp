#include "vorn/runner/process/process_start.h"

#include "vorn/runner/process/signal_action.h"

#include "vorn/runner/process/crash_report.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/spin_lock.h"
#include "vorn/runner/process/thread_identity.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

// Set by the C library at start-up: the top of the main thread's stack.
extern "C" void*
    __libc_stack_end; // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)

namespace vorn::runner {

namespace {

// The calling thread's guard area below its stack, and its alternate signal stack. All of it is
// trivially destructible: threads started through the runner give the stack back as they end.
thread_local std::uintptr_t guard_start = 0;
thread_local std::uintptr_t guard_end = 0;
thread_local void* alternate_stack = nullptr;

// Set once at start-up, before any thread, so that every recycled stack has the same size.
std::size_t alternate_stack_size = 0;

// The kernel pushes the signal frame on the alternate stack, and the frame holds the vector
// registers, so its size depends on the hardware (scalable vectors on AArch64, AVX-512 and AMX on
// x86-64): the kernel reports the largest it may push. The fault handler's own frames need
// a few KiB on top of that.
std::size_t signal_stack_size() {
  constexpr std::size_t kDefaultSize = std::size_t{64} * 1024;
  constexpr std::size_t kHandlerAllowance = std::size_t{32} * 1024;
  std::size_t frame = 0;
#ifdef AT_MINSIGSTKSZ
  frame = std::max(frame, static_cast<std::size_t>(::getauxval(AT_MINSIGSTKSZ)));
#endif
#ifdef _SC_MINSIGSTKSZ
  const long reported = ::sysconf(_SC_MINSIGSTKSZ);
  if (reported > 0) {
    frame = std::max(frame, static_cast<std::size_t>(reported));
  }
#endif
  const std::size_t size = std::max(kDefaultSize, frame + kHandlerAllowance);
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return (size + page_size - 1) / page_size * page_size;
}

// Alternate stacks of ended threads, linked through their first bytes, for reuse by new ones.
SpinLock free_stacks_lock;
void* free_stacks = nullptr;

void* take_alternate_stack() {
  {
    std::lock_guard<SpinLock> lock(free_stacks_lock);
    if (free_stacks != nullptr) {
      void* stack = free_stacks;
      free_stacks = *static_cast<void**>(stack);
      return stack;
    }
  }
  void* memory = ::mmap(nullptr, alternate_stack_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void install_alternate_stack() {
  if (alternate_stack != nullptr || alternate_stack_size == 0) {
    return;
  }
  void* memory = take_alternate_stack();
  if (memory == nullptr) {
    return;
  }
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = alternate_stack_size;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, alternate_stack_size);
    return;
  }
  alternate_stack = memory;
}

void reopen_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number is taken, which is this one since the lower ones are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      std::abort();
    }
  }
}

void write_stack_overflow_report() {
  // Only async-signal-safe calls from here on.
  char id[24];
  const auto end = std::to_chars(id, id + sizeof id, current_thread_id()).ptr;
  const std::string_view name = current_thread_name();
  (void)write_all(STDERR_FILENO, "\nthread '");
  (void)write_all(STDERR_FILENO, name);
  (void)write_all(STDERR_FILENO, "' (");
  (void)write_all(STDERR_FILENO, std::string_view(id, static_cast<std::size_t>(end - id)));
  (void)write_all(STDERR_FILENO, ") has overflowed its stack\n");
  (void)write_all(STDERR_FILENO, "fatal runtime error: stack overflow, aborting\n");
}

// The stack pointer of the interrupted code.
std::uintptr_t interrupted_stack_pointer(const void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine->gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine->sp);
#else
#error "the stack-overflow guard knows the stack pointer of x86-64 and AArch64 only"
#endif
}

// An overflow faults just below the stack's lowest page, at or a frame below the stack pointer.
bool is_stack_overflow(std::uintptr_t address, std::uintptr_t stack_pointer) {
  constexpr std::uintptr_t kFrameReach = std::uintptr_t{64} * 1024;
  return guard_start <= address && address < guard_end && address <= stack_pointer + kFrameReach &&
         stack_pointer <= address + kFrameReach;
}

void on_segmentation_fault(int signal, siginfo_t* info, void* context) {
  if (info->si_code <= 0) {
    // Sent by kill, tgkill, raise or sigqueue, not raised by a fault: si_addr means nothing,
    // and returning would drop the signal as if it had never come.
    end_by_default_action(signal);
    return;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (is_stack_overflow(address, interrupted_stack_pointer(context))) {
    write_stack_overflow_report();
    abort_without_crash_report();
  }
  report_crash(signal);
  // Any other fault keeps its normal behaviour: with the default action restored, the faulting
  // instruction runs again and ends the process as it would have without us.
  restore_default_action(signal);
}

void install_fault_handlers() {
  struct sigaction action {};
  action.sa_sigaction = on_segmentation_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, nullptr);
  ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

void install_thread_stack_guard(std::size_t stack_size, std::size_t guard_size) {
  // The thread's stack block is stack_size bytes with the guard at its bottom, and this frame
  // lies inside the block, under the thread's control block and static TLS (whose size varies,
  // and is large under some sanitizers). So the guard lies within stack_size below this frame;
  // the fault handler narrows that down with the stack pointer at the fault: a fault inside the
  // window next to the stack pointer is an overflow.
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (stack_size != 0 && stack_size + guard_size < frame) {
    guard_start = frame - stack_size - guard_size;
    guard_end = frame;
  }
  install_alternate_stack();
}

void release_thread_stack_guard() noexcept {
  if (alternate_stack == nullptr) {
    return;
  }
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  ::sigaltstack(&disable, nullptr);
  std::lock_guard<SpinLock> lock(free_stacks_lock);
  *static_cast<void**>(alternate_stack) = free_stacks;
  free_stacks = alternate_stack;
  alternate_stack = nullptr;
  guard_start = guard_end = 0;
}

namespace {

// The main thread's stack may grow down to its resource limit below the top of its mapping; a
// fault just below that limit is an overflow. The top is known from start-up (__libc_stack_end,
// under the arguments and environment, which take at most a few MiB), so the window covers the
// limit's possible places. This avoids querying the thread's attributes, which parses
// /proc/self/maps and costs more than a whole short run.
void install_main_thread_stack_guard() {
  constexpr std::uintptr_t kArgumentAllowance = std::uintptr_t{4} * 1024 * 1024;
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto top = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
    const auto size = static_cast<std::uintptr_t>(limit.rlim_cur);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (size + page < top) {
      guard_start = top - size - page;
      guard_end = top - size + kArgumentAllowance;
    }
  }
  install_alternate_stack();
}

} // namespace

std::atomic<bool> detail::forked_child{false};

namespace {
void note_forked_child() {
  detail::forked_child.store(true, std::memory_order_relaxed);
}
} // namespace

void forget_fork() noexcept {
  detail::forked_child.store(false, std::memory_order_relaxed);
}

namespace {

// Caught, not ignored: a write to a pipe without a reader then fails with EPIPE as under SIG_IGN,
// but a program that a test starts gets the default action back at exec, as it would without the
// runner, where an ignored SIGPIPE would be inherited.
void on_broken_pipe(int /*signal*/) {}

void turn_broken_pipes_into_errors() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
    return; // ignored by whoever started the process: its children inherit that anyway
  }
  set_signal_action(SIGPIPE, on_broken_pipe, SA_RESTART);
}

} // namespace

void prepare_process() {
  take_environment_snapshot();
  alternate_stack_size = signal_stack_size();
  ::pthread_atfork(nullptr, nullptr, note_forked_child);
  reopen_standard_streams();
  turn_broken_pipes_into_errors();
  install_fault_handlers();
  install_main_thread_stack_guard();
}

} // namespace vorn::runner

namespace {

int argument_count = 0;
char** argument_vector = nullptr;

// Runs before main, as part of the process's start-up. The C library passes the arguments to
// every start-up function it calls from the initialisation array.
void prepare_process_before_main(int argc, char** argv, char** /*envp*/) {
  argument_count = argc;
  argument_vector = argv;
  vorn::runner::prepare_process();
}

// Not const: GCC gives a constant in .init_array other section flags than the entry of a
// dynamic initializer, and the two conflict when they share a translation unit (unity build).
[[gnu::section(".init_array"),
  gnu::used]] void (*prepare_process_entry)(int, char**, char**) = prepare_process_before_main;

} // namespace

std::span<char* const> vorn::runner::process_arguments() {
  if (argument_vector == nullptr || argument_count <= 0) {
    return {};
  }
  return {argument_vector, static_cast<std::size_t>(argument_count)};
}

#include "vorn/runner/engine/run_one.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/capture/skip_signal.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/engine/exit_guard.h"
#include "vorn/runner/engine/judge.h"
#include "vorn/runner/engine/recycling_allocator.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/process_exit.h"
#include "vorn/runner/process/process_start.h"
#include "vorn/runner/process/thread_identity.h"
#include "vorn/runner/records/integer_parse.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits.h>
#include <system_error>
#include <unistd.h>

namespace vorn::runner {

// What a test thread owns: everything it needs even when the run loop has already returned.
struct TestTask {
  std::uint64_t id = 0;
  // Shared with the run's entry list: the scope's name and the registered position stay valid for
  // as long as the task lives, also when threads of the test outlive the run loop.
  std::shared_ptr<const TestEntry> entry;
  std::optional<TimeLimits> time_limits;
  bool measure_time = false;
  bool no_capture = false;
  ResultSender sender;
  // The test's capture buffer and failure scope live in the task's own allocation, so that a
  // test thread allocates nothing of its own to run; handles to them share the task's ownership.
  CaptureBuffer capture;
  TestScope scope;
  // The running thread's reference to the task, while the test's body runs.
  const std::shared_ptr<TestTask>* owner = nullptr;
  // Read when time limits are enforced or a report wants the times, as the body starts.
  std::optional<std::chrono::steady_clock::time_point> start;
  detail::AfterSendHook after_send = nullptr;
  // The thread's own reference, taken over by the thread when it starts.
  std::shared_ptr<TestTask> self;
  // Written by the thread before it ends, read after the join.
  bool ended_by_failure = false;
};

namespace {

constexpr std::size_t kDefaultStackSize = std::size_t{2} * 1024 * 1024;

TestOutcome call_as_test(const TestRunnable& runnable) {
  return std::visit(
      [](const auto& kind) -> TestOutcome {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, FixedTest> || std::is_same_v<Kind, OwnedTest>) {
          return kind.function();
        } else {
          BenchHandle handle;
          handle.mode = BenchHandle::Mode::Single;
          return kind.function(handle);
        }
      },
      runnable);
}

// Shown when a test's thread ended (pthread_exit, cancellation) before the test returned.
constexpr std::string_view kThreadExitedMessage =
    "the test's thread exited before the test finished";
// A failure verdict with a message, or without one when even that cannot be allocated.
TestVerdict failed_with(std::string_view message) noexcept {
  try {
    return verdict::FailedWithMessage{std::string(message)};
  } catch (...) {
    return verdict::Failed{};
  }
}

// The entry's descriptor, shared with the entry.
std::shared_ptr<const TestDescriptor>
shared_descriptor(const std::shared_ptr<const TestEntry>& entry) {
  return {entry, &entry->descriptor};
}

// Fails the test whose output could not be stored, by the reason.
void fail_if_not_stored(TestVerdict& verdict, const CapturedOutput& output) noexcept {
  if (const std::error_code error = output.store_error()) {
    try {
      verdict = verdict::FailedWithMessage{output_not_stored_text(error)};
    } catch (...) {
      verdict = verdict::Failed{};
    }
  }
}

void send_result(TestTask& task, TestVerdict verdict,
                 std::optional<std::chrono::nanoseconds> exec_time, CaptureBuffer* buffer) {
  // The bytes are moved out: bytes that threads of the test print later are not its output.
  CapturedOutput output = buffer ? buffer->take_all() : CapturedOutput();
  fail_if_not_stored(verdict, output);
  task.sender->send(task.id, shared_descriptor(task.entry), std::move(verdict), exec_time,
                    std::move(output));
}

// Where an exception that escapes an entry's body is reported: the entry's registered name, which
// tells the reader more than any place inside the runner would.
SourcePosition registered_position(const TestDescriptor& descriptor) {
  return {descriptor.source_path.view(), descriptor.first_line, descriptor.first_column};
}

// A child process that the test forked and that came back here must not go on as the runner.
[[noreturn, gnu::cold]] void leave_forked_child(const TestTask& task) {
  {
    std::string line = "error: a child process forked by test ";
    line.append(label_text(task.entry->descriptor.test_name));
    line.append(" returned into the runner\n");
    (void)write_all(STDERR_FILENO, line);
  }
  ::_exit(kFailureExitStatus);
}

inline void leave_if_forked_child(const TestTask& task) {
  if (is_forked_child()) [[unlikely]] {
    leave_forked_child(task);
  }
}

// Ends the test's scope on this thread: failures raised from now on are late. Gives the earliest
// failure that the test raised on any thread and that nothing took.
std::optional<FailurePayload> finish_scope(TestTask& task) {
  std::optional<FailurePayload> unhandled = task.scope.finish();
  leave_test_scope();
  return unhandled;
}

std::optional<std::chrono::nanoseconds> elapsed_time(const TestTask& task) {
  if (task.start) {
    return std::chrono::steady_clock::now() - *task.start;
  }
  return std::nullopt;
}

// A shared reference to the scope, for the threads the test starts: they keep the task alive.
TestScopeHandle share_test_scope(void* context) {
  TestTask& task = *static_cast<TestTask*>(context);
  return TestScopeHandle(*task.owner, &task.scope);
}

// The test's thread is ending at once after a failure where no exception could leave (see the
// terminate handler): the failure is recorded in the scope; judge and send the result here.
void on_test_thread_abandoned(void* context) noexcept {
  TestTask& task = *static_cast<TestTask*>(context);
  try {
    const std::optional<std::chrono::nanoseconds> exec_time = elapsed_time(task);
    const bool captured = current_capture() != nullptr;
    set_capture(nullptr);
    std::optional<FailurePayload> payload = finish_scope(task);
    send_result(task,
                judge(task.entry->descriptor, payload ? &*payload : nullptr, task.time_limits,
                      exec_time, task.scope.take_skip_reason()),
                exec_time, captured ? &task.capture : nullptr);
  } catch (...) {
    // Nothing more can be done for a result that cannot be made.
  }
}

// The body of a test, on whichever thread runs it, ending with its result on the channel.
void run_test_task(const std::shared_ptr<TestTask>& owner, bool on_test_thread) {
  TestTask& task = *owner;
  const TestEntry& entry = *task.entry;
  // The slot's handle shares the task; this thread reaches the buffer through the task.
  CaptureBuffer* const buffer = task.no_capture ? nullptr : &task.capture;
  if (buffer != nullptr) {
    set_capture(CaptureHandle(owner, buffer));
  }
  const std::string_view name = label_text(entry.descriptor.test_name);
  task.owner = &owner;
  task.scope.start(name, registered_position(entry.descriptor), buffer, on_test_thread_abandoned,
                   share_test_scope, &task);
  enter_test_scope(task.scope);
  if (task.measure_time) {
    task.start = std::chrono::steady_clock::now();
  }
  std::optional<TestOutcome> outcome;
  std::optional<FailurePayload> failure;
  {
    const RunningTestScope running(name);
    try {
      detail::call_catching_failure_inline([&] { outcome.emplace(call_as_test(entry.runnable)); },
                                           registered_position(entry.descriptor), failure);
    } catch (const SkipSignal&) {
      // The skip is recorded in the scope, which is what judges the test; the body ends here.
    } catch (...) {
      // Only the forced unwinding of a thread exit gets here. The test still gets its one
      // result; then the thread goes on ending.
      leave_if_forked_child(task);
      const std::optional<std::chrono::nanoseconds> exec_time = elapsed_time(task);
      set_capture(nullptr);
      (void)finish_scope(task);
      send_result(task, failed_with(kThreadExitedMessage), exec_time, buffer);
      throw;
    }
  }
  leave_if_forked_child(task);
  const std::optional<std::chrono::nanoseconds> exec_time = elapsed_time(task);
  set_capture(nullptr);

  // The test is judged by its first failure: one recorded before (by expect_..., or on another
  // thread) comes before the one that ended the body, or the failure text it returned.
  std::optional<FailurePayload> payload = finish_scope(task);
  if (on_test_thread) {
    // Until the thread ends: a check in the destructor of a thread_local object of the test,
    // which runs after the result is sent, is then reported as the test's late failure.
    set_test_scope(share_test_scope(&task));
  }
  if (!payload && failure) {
    payload.emplace(*std::move(failure));
  } else if (!payload && outcome && !*outcome) {
    payload.emplace(std::move(outcome->error()));
  }
  send_result(task,
              judge(entry.descriptor, payload ? &*payload : nullptr, task.time_limits, exec_time,
                    task.scope.take_skip_reason()),
              exec_time, buffer);

  if (task.after_send != nullptr) [[unlikely]] {
    // Whatever fails from here on can only change the verdict through the join check.
    const auto after = detail::catch_failure_inline([&] { task.after_send(); },
                                                    registered_position(entry.descriptor));
    task.ended_by_failure = !after.has_value();
  }
}

void* test_thread_main(void* raw) {
  const std::shared_ptr<TestTask> task = std::move(static_cast<TestTask*>(raw)->self);
  set_current_thread_name(label_text(task->entry->descriptor.test_name));
  run_test_task(task, true);
  return nullptr;
}

std::size_t round_up_stack(std::size_t size) {
  const long minimum = PTHREAD_STACK_MIN;
  if (size < static_cast<std::size_t>(minimum)) {
    size = static_cast<std::size_t>(minimum);
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) {
    const auto page_size = static_cast<std::size_t>(page);
    if (size % page_size != 0 && size <= SIZE_MAX - page_size) {
      size += page_size - size % page_size;
    }
  }
  return size;
}

[[noreturn]] void spawn_failed(int error) {
  raise_failure("failed to spawn thread to run test: " +
                describe_os_error(std::error_code(error, std::system_category())));
}

// The attributes of every test thread, made once: only the stack size differs from the
// defaults, and it is read once per process.
struct TestThreadAttributes {
  pthread_attr_t attributes;
  int error = 0;

  TestThreadAttributes() {
    error = ::pthread_attr_init(&attributes);
    if (error == 0) {
      error = ::pthread_attr_setstacksize(&attributes, round_up_stack(detail::test_stack_size()));
    }
  }
  TestThreadAttributes(const TestThreadAttributes&) = delete;
  TestThreadAttributes& operator=(const TestThreadAttributes&) = delete;
  ~TestThreadAttributes() { ::pthread_attr_destroy(&attributes); }
};

std::optional<TestThreadHandle> start_test(std::shared_ptr<TestTask> task) {
  static const TestThreadAttributes thread_attributes;
  int error = thread_attributes.error;
  pthread_t thread{};
  if (error == 0) {
    task->self = task;
    error = ::pthread_create(&thread, &thread_attributes.attributes, test_thread_main, task.get());
  }
  if (error == 0) {
    return TestThreadHandle(thread, std::move(task));
  }
  task->self.reset();
  if (error != EAGAIN) {
    spawn_failed(error);
  }
  run_test_task(task, false);
  return std::nullopt;
}

SampleSummary single_zero_sample() {
  return SampleSummary{};
}

void run_benchmark(const RunOptions& options, std::uint64_t id,
                   const std::shared_ptr<const TestEntry>& shared_entry,
                   const ResultSender& sender) {
  const TestEntry& entry = *shared_entry;
  CaptureHandle buffer;
  if (!options.no_capture) {
    buffer = std::make_shared<CaptureBuffer>();
    set_capture(buffer);
  }
  BenchHandle handle;
  handle.mode = BenchHandle::Mode::Automatic;
  const RunningTestScope running(label_text(entry.descriptor.test_name));
  // A benchmark runs on this thread without a test scope: its skip comes here.
  std::optional<CatchResult<TestOutcome>> result;
  std::optional<std::string> skip_reason;
  try {
    const detail::SkipCatchScope takes_skip;
    result.emplace(detail::catch_failure_inline(
        [&]() -> TestOutcome {
          if (const auto* fixed = std::get_if<FixedBenchmark>(&entry.runnable)) {
            return fixed->function(handle);
          }
          return std::get<OwnedBenchmark>(entry.runnable).function(handle);
        },
        registered_position(entry.descriptor)));
  } catch (SkipSignal& signal) {
    skip_reason.emplace(std::move(signal.reason()));
  }
  set_capture(nullptr);

  TestVerdict verdict = verdict::Failed{};
  if (skip_reason) {
    verdict = verdict::Ignored{std::move(skip_reason)};
  } else if (*result && **result) {
    if (handle.summary) {
      verdict = verdict::Bench{
          {*handle.summary, detail::mb_per_second(handle.summary->median, handle.bytes)}};
    } else {
      verdict = verdict::Bench{{single_zero_sample(), 0}};
    }
  }
  CapturedOutput output = buffer ? buffer->take_all() : CapturedOutput();
  fail_if_not_stored(verdict, output);
  sender->send(id, shared_descriptor(shared_entry), std::move(verdict), std::nullopt,
               std::move(output));
}

} // namespace

TestThreadHandle::TestThreadHandle(pthread_t thread, std::shared_ptr<TestTask> task) noexcept
    : thread_(thread), task_(std::move(task)) {}

TestThreadHandle::TestThreadHandle(TestThreadHandle&& other) noexcept
    : thread_(other.thread_), task_(std::move(other.task_)), joinable_(other.joinable_) {
  other.joinable_ = false;
}

TestThreadHandle& TestThreadHandle::operator=(TestThreadHandle&& other) noexcept {
  if (this != &other) {
    if (joinable_) {
      ::pthread_detach(thread_);
    }
    thread_ = other.thread_;
    task_ = std::move(other.task_);
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

TestThreadHandle::~TestThreadHandle() {
  if (joinable_) {
    ::pthread_detach(thread_);
  }
}

bool TestThreadHandle::join() {
  if (joinable_) {
    ::pthread_join(thread_, nullptr);
    joinable_ = false;
  }
  return task_ && task_->ended_by_failure;
}

CapturedOutput TestThreadHandle::output_so_far() const {
  if (!task_ || task_->no_capture) {
    return {};
  }
  return task_->capture.snapshot();
}

std::string output_not_stored_text(const std::error_code& error) {
  if (error == std::errc::not_enough_memory) {
    return std::string(kOutputNotStoredMessage);
  }
  return "the test's output could not be stored (its temporary file: " + describe_os_error(error) +
         "); what it printed after that is lost";
}

namespace detail {

std::size_t test_stack_size() {
  static const std::size_t size = [] {
    const std::optional<std::string>& value = environment_value(EnvironmentVariable::MinStack);
    if (!value) {
      return kDefaultStackSize;
    }
    const auto parsed = parse_integer(*value, SIZE_MAX);
    return parsed ? static_cast<std::size_t>(*parsed) : kDefaultStackSize;
  }();
  return size;
}

std::uint64_t mb_per_second(double median_ns, std::uint64_t bytes) {
  std::uint64_t ns = 0;
  if (std::isnan(median_ns) || median_ns <= 0) {
    ns = 0;
  } else if (median_ns >= 18446744073709551616.0) {
    ns = UINT64_MAX;
  } else {
    ns = static_cast<std::uint64_t>(median_ns);
  }
  if (ns == 0) {
    ns = 1;
  }
  __extension__ using Wide = unsigned __int128;
  const Wide figure = static_cast<Wide>(bytes) * 1000u / ns;
  return figure > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(figure);
}

} // namespace detail

namespace {

std::optional<TestThreadHandle> start_entry(const RunOptions& options, bool force_ignore,
                                            std::uint64_t id,
                                            std::shared_ptr<const TestEntry> entry,
                                            const ResultSender& sender,
                                            detail::AfterSendHook after_send) {
  if (force_ignore || entry->descriptor.ignored) {
    sender->send(id, shared_descriptor(entry), verdict::Ignored{}, std::nullopt, CapturedOutput());
    return std::nullopt;
  }
  if (is_benchmark(entry->runnable)) {
    run_benchmark(options, id, entry, sender);
    return std::nullopt;
  }
  // Recycled: a task's block is allocated and freed once per test, mostly on the run loop's thread.
  auto task = std::allocate_shared<TestTask>(RecyclingAllocator<TestTask>());
  task->id = id;
  task->entry = std::move(entry);
  task->time_limits = options.time_limits;
  task->measure_time = options.time_limits || options.junit_output_file;
  task->no_capture = options.no_capture;
  task->sender = sender;
  task->after_send = after_send;
  return start_test(std::move(task));
}

} // namespace

namespace detail {

std::optional<TestThreadHandle> run_one_with_hook(const RunOptions& options, bool force_ignore,
                                                  std::uint64_t id, const TestEntry& entry,
                                                  const ResultSender& sender,
                                                  AfterSendHook after_send) {
  return start_entry(options, force_ignore, id, std::make_shared<const TestEntry>(entry), sender,
                     after_send);
}

} // namespace detail

std::optional<TestThreadHandle> run_one(const RunOptions& options, bool force_ignore,
                                        std::uint64_t id, std::shared_ptr<const TestEntry> entry,
                                        const ResultSender& sender) {
  return start_entry(options, force_ignore, id, std::move(entry), sender, nullptr);
}

void join_check(std::optional<TestThreadHandle>& handle, TestVerdict& verdict) {
  if (!handle) {
    return;
  }
  const bool ended_by_failure = handle->join();
  handle.reset();
  if (ended_by_failure && std::holds_alternative<verdict::Ok>(verdict)) {
    verdict = verdict::FailedWithMessage{"panicked after reporting success"};
  }
}

} // namespace vorn::runner

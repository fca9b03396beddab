#include "vorn/runner/engine/test_processes.h"

#include "vorn/runner/capture/failure_report.h"
#include "vorn/runner/engine/exit_guard.h"
#include "vorn/runner/engine/result_wire.h"
#include "vorn/runner/engine/run_one.h"
#include "vorn/runner/engine/selection.h"
#include "vorn/runner/process/blocked_signals.h"
#include "vorn/runner/process/file_descriptor.h"
#include "vorn/runner/process/process_exit.h"
#include "vorn/runner/process/process_start.h"
#include "vorn/runner/process/retry.h"
#include "vorn/runner/process/signal_name.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn::runner {

using ProcessClock = std::chrono::steady_clock;

// A test's process as the collector sees it.
struct RunningProcess {
  std::uint64_t id = 0;
  std::shared_ptr<const TestEntry> entry;
  FileDescriptor output; // read end; closed at its end or when the output is not captured
  FileDescriptor result; // read end
  CapturedOutput output_bytes;
  std::string result_bytes;
  // The result could not be stored for lack of memory: the test fails with that, as it does when
  // its output could not be stored (`output_bytes.store_error()`).
  bool result_lost = false;
  std::optional<int> wait_status;
  ProcessClock::time_point started;
  // The time limit, then the end of the grace after SIGTERM; max when there is none.
  ProcessClock::time_point deadline = ProcessClock::time_point::max();
  bool timed_out = false;
  bool killed = false;
};

namespace {

// How long a test's process that passed its time limit has, after SIGTERM, before SIGKILL.
constexpr auto kTerminationGrace = std::chrono::milliseconds(500);

constexpr std::size_t kReadPiece = std::size_t{64} * 1024;

// The request's flag that tells the test's process that the run has written the one-time
// backtrace note, so that a run shows it once, as on threads.
constexpr std::uint32_t kBacktraceNoteWritten = 1;

std::shared_ptr<const TestDescriptor>
shared_descriptor_of(const std::shared_ptr<const TestEntry>& entry) {
  return {entry, &entry->descriptor};
}

// Reads what is there now through `scratch` and hands it to `store`; closes the descriptor at
// its end (or on an error). Once `store` returns false (the bytes could not be stored), the pipe
// is drained without storing, so that the child is never blocked.
template <class Store>
void read_available(FileDescriptor& fd, std::span<char> scratch, Store&& store) {
  bool storing = true;
  while (fd.is_open()) {
    const ssize_t count =
        retry_on_interrupt([&] { return ::read(fd.get(), scratch.data(), scratch.size()); });
    if (count > 0) {
      if (storing) {
        storing = store(std::string_view(scratch.data(), static_cast<std::size_t>(count)));
      }
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    fd.reset();
  }
}

// The test's output: kept in memory up to its bound, then in a temporary file.
void read_output(RunningProcess& process, std::span<char> scratch) {
  read_available(process.output, scratch,
                 [&](std::string_view bytes) { return process.output_bytes.append(bytes); });
}

// The encoded verdict: small, held in memory.
void read_result(RunningProcess& process, std::span<char> scratch) {
  read_available(process.result, scratch, [&](std::string_view bytes) {
    if (process.result_lost) {
      return false;
    }
    try {
      process.result_bytes.append(bytes);
    } catch (const std::bad_alloc&) {
      process.result_lost = true;
    }
    return !process.result_lost;
  });
}

// A pipe whose read end does not block; both ends closed on exec.
std::optional<std::pair<FileDescriptor, FileDescriptor>> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  return std::pair{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// Whether the process ended as it should after delivering its result.
bool delivered(const RunningProcess& process, const std::optional<WireResult>& wire) {
  const int status = *process.wait_status;
  return wire && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The failure of a test whose process ended without delivering its result.
std::string undelivered_text(const RunOptions& options, const RunningProcess& process) {
  const int status = *process.wait_status;
  if (process.timed_out) {
    return did_not_finish_text(*options.finish_limit);
  }
  if (WIFSIGNALED(status)) {
    return "the test's process was killed by " + describe_signal(WTERMSIG(status));
  }
  return "the test's process exited with status " + std::to_string(WEXITSTATUS(status)) +
         " before the test finished";
}

// A test that fails without a result of its own: its process could not be started, or ended
// with the server.
void send_failure(ResultChannel& channel, std::uint64_t id,
                  const std::shared_ptr<const TestEntry>& entry, std::string message) {
  channel.send(id, shared_descriptor_of(entry), verdict::FailedWithMessage{std::move(message)},
               std::nullopt, CapturedOutput());
}

// The collector thread's state: the processes it has taken, the descriptors it polls, and the
// ends the server reported before the collector had taken their processes. Each round waits for
// a pipe, the server or the next deadline, then reads, reports and ends what is due.
class ProcessCollector {
public:
  ProcessCollector(const RunOptions& options, ForkServer& server, ResultChannel& channel)
      : options_(options), server_(server), channel_(channel),
        measure_time_(options.time_limits || options.junit_output_file),
        // Not filled: reads write it.
        scratch_bytes_(new char[kReadPiece]), scratch_(scratch_bytes_.get(), kReadPiece) {}

  // Moves the processes started since the last round in; leaves `started` empty.
  void take(std::vector<RunningProcess>& started) {
    for (RunningProcess& process : started) {
      running_.push_back(std::move(process));
    }
    started.clear();
  }

  void collect_once(int wake_fd) {
    std::erase_if(early_ends_, [&](const ChildEnd& ended) { return record_end(ended); });
    if (!wait_for_events(wake_fd)) {
      return;
    }
    if (polled_[0].revents != 0) {
      drain(wake_fd);
    }
    read_ready_pipes();
    if (polled_[1].revents != 0) {
      receive_child_ends();
    }
    if (server_gone_) {
      fail_orphans();
    }
    report_ended();
    enforce_time_limits();
  }

  // The run is over: whatever still runs is abandoned, and its process group ended.
  void abandon_running() {
    if (server_gone_) {
      return;
    }
    for (const RunningProcess& process : running_) {
      if (!process.wait_status) {
        (void)server_.signal_child(process.id, SIGKILL);
      }
    }
  }

private:
  // Polls the wake pipe, the server's reports and every open pipe of a test until one is ready or
  // the nearest deadline; false when the poll failed and the round starts again.
  bool wait_for_events(int wake_fd) {
    polled_.clear();
    owner_.clear();
    polled_.push_back({wake_fd, POLLIN, 0});
    polled_.push_back({server_gone_ ? -1 : server_.events_fd(), POLLIN, 0});
    ProcessClock::time_point next_deadline = ProcessClock::time_point::max();
    for (std::size_t index = 0; index < running_.size(); ++index) {
      const RunningProcess& process = running_[index];
      for (const FileDescriptor* fd : {&process.output, &process.result}) {
        if (fd->is_open()) {
          polled_.push_back({fd->get(), POLLIN, 0});
          owner_.push_back(index);
        }
      }
      next_deadline = std::min(next_deadline, process.deadline);
    }
    if (::poll(polled_.data(), polled_.size(), poll_timeout_ms(next_deadline)) < 0) {
      if (errno != EINTR) {
        // Out of kernel memory, for a moment: try again rather than leave the run waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return false;
    }
    return true;
  }

  static int poll_timeout_ms(ProcessClock::time_point deadline) {
    if (deadline == ProcessClock::time_point::max()) {
      return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ProcessClock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
  }

  static void drain(int wake_fd) {
    std::array<char, 256> drained{};
    while (::read(wake_fd, drained.data(), drained.size()) > 0) {
    }
  }

  void read_ready_pipes() {
    for (std::size_t index = 2; index < polled_.size(); ++index) {
      if (polled_[index].revents != 0) {
        RunningProcess& process = running_[owner_[index - 2]];
        if (process.output.is_open() && process.output.get() == polled_[index].fd) {
          read_output(process, scratch_);
        } else {
          read_result(process, scratch_);
        }
      }
    }
  }

  void receive_child_ends() {
    for (;;) {
      auto end = server_.next_end();
      if (!end) {
        server_gone_ = true;
        return;
      }
      if (!*end) {
        return;
      }
      if (!record_end(**end)) {
        early_ends_.push_back(**end);
      }
    }
  }

  // Applies a child's end to its process; false when the collector has not taken that process
  // yet. A child that could not even be forked fails its test by the error at once.
  bool record_end(const ChildEnd& ended) {
    const auto found = std::ranges::find(running_, ended.id, &RunningProcess::id);
    if (found == running_.end()) {
      return false;
    }
    if (ended.fork_error != 0) {
      send_failure(channel_, found->id, found->entry,
                   "the test's process could not be started: " +
                       describe_os_error({ended.fork_error, std::system_category()}));
      running_.erase(found);
      return true;
    }
    found->wait_status = ended.wait_status;
    return true;
  }

  // With the server gone, no end will be reported for the processes still running.
  void fail_orphans() {
    std::erase_if(running_, [&](const RunningProcess& process) {
      if (process.wait_status) {
        return false;
      }
      send_failure(channel_, process.id, process.entry,
                   "the process that starts the tests' processes ended unexpectedly");
      return true;
    });
  }

  void report_ended() {
    for (auto process = running_.begin(); process != running_.end();) {
      if (!process->wait_status) {
        ++process;
        continue;
      }
      report(*process);
      process = running_.erase(process);
    }
  }

  // Sends the result of an ended process: its own verdict when it delivered one, else how it
  // ended; a failure to store its output or result overrides both.
  void report(RunningProcess& process) {
    read_output(process, scratch_);
    read_result(process, scratch_);
    std::optional<WireResult> wire = decode_result(process.result_bytes);
    TestVerdict verdict;
    std::optional<std::chrono::nanoseconds> exec_time;
    if (delivered(process, wire)) {
      if (wire->backtrace_note_written) {
        set_backtrace_note_written(true);
      }
      verdict = std::move(wire->verdict);
      exec_time = wire->exec_time;
    } else {
      verdict = verdict::FailedWithMessage{undelivered_text(options_, process)};
      if (measure_time_) {
        exec_time = ProcessClock::now() - process.started;
      }
    }
    if (const std::error_code error = process.output_bytes.store_error()) {
      verdict = verdict::FailedWithMessage{output_not_stored_text(error)};
    } else if (process.result_lost) {
      verdict = verdict::FailedWithMessage{std::string(kOutputNotStoredMessage)};
    }
    channel_.send(process.id, shared_descriptor_of(process.entry), std::move(verdict), exec_time,
                  std::move(process.output_bytes));
  }

  // A process past its time limit gets SIGTERM, and SIGKILL once the grace after it has passed.
  void enforce_time_limits() {
    const ProcessClock::time_point now = ProcessClock::now();
    for (RunningProcess& process : running_) {
      if (process.deadline > now || server_gone_) {
        continue;
      }
      if (!process.timed_out) {
        process.timed_out = true;
        process.deadline = now + kTerminationGrace;
        (void)server_.signal_child(process.id, SIGTERM);
      } else if (!process.killed) {
        process.killed = true;
        process.deadline = ProcessClock::time_point::max();
        (void)server_.signal_child(process.id, SIGKILL);
      }
    }
  }

  const RunOptions& options_;
  ForkServer& server_;
  ResultChannel& channel_;
  const bool measure_time_;
  std::vector<RunningProcess> running_;
  std::vector<ChildEnd> early_ends_;
  bool server_gone_ = false;
  std::vector<pollfd> polled_;
  // Which process each polled pipe belongs to, from the third pollfd on.
  std::vector<std::size_t> owner_;
  const std::unique_ptr<char[]> scratch_bytes_;
  const std::span<char> scratch_;
};

// The test's own process: runs the test as the runner would, on a thread of its own, its output
// going straight to standard output (which is the runner's pipe unless capture is off), and
// writes the result.
void run_test_child(void* raw_context, std::uint64_t id, std::uint32_t flags,
                    std::string_view index_text, int result_fd) {
  const auto& context = *static_cast<const TestProcesses::ChildContext*>(raw_context);
  forget_fork();
  std::size_t index = 0;
  const auto [end, error] =
      std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
  if (error != std::errc() || end != index_text.data() + index_text.size() ||
      index >= context.entries.size()) {
    (void)write_all(STDERR_FILENO, "error: the runner asked for a test this executable lacks\n");
    ::_exit(kFailureExitStatus);
  }
  // The process runs in a process group of its own, which is not the terminal's foreground group:
  // reading the terminal would stop it (SIGTTIN) for ever. It reads end of input instead.
  if (::isatty(STDIN_FILENO) == 1) {
    const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input >= 0) {
      ::dup2(null_input, STDIN_FILENO);
      ::close(null_input);
    }
  }
  // Line-buffered: what the test printed through stdio before a crash is not lost with it.
  ::setvbuf(stdout, nullptr, _IOLBF, 0);
  arm_exit_guard();
  RunOptions options = *context.options;
  options.no_capture = true;
  auto entry = std::make_shared<TestEntry>(context.entries[index]);
  entry->descriptor.ignored = false; // the runner sends only what it runs
  make_run_once(entry->runnable);    // a benchmark sent here is run once, as a test
  set_backtrace_note_written((flags & kBacktraceNoteWritten) != 0);
  const ResultSender channel = std::make_shared<ResultChannel>(1);
  std::optional<TestThreadHandle> handle = run_one(options, false, id, std::move(entry), channel);
  SentResult* const result = channel->receive_in_place();
  join_check(handle, result->verdict);
  disarm_exit_guard();
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  if (!write_all(result_fd,
                 encode_result(result->verdict, result->exec_time, backtrace_note_written()))) {
    // The test closed the descriptor (close_range, a loop over every descriptor): the runner
    // learns that from the output, which a failed test shows.
    (void)write_all(STDERR_FILENO,
                    "error: the test closed the descriptor that carries its result to the "
                    "runner, so its process cannot report the result\n");
    ::_exit(kFailureExitStatus);
  }
  ::_exit(0);
}

} // namespace

TestProcesses::TestProcesses(const RunOptions& options, std::span<const TestEntry> entries) {
  context_.options = &options;
  context_.entries = entries;
  context_.index_by_name.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    context_.index_by_name.emplace(label_text(entries[index].descriptor.test_name), index);
  }
}

std::expected<std::unique_ptr<TestProcesses>, std::string>
TestProcesses::start(const RunOptions& options, std::span<const TestEntry> entries) {
  std::unique_ptr<TestProcesses> processes(new TestProcesses(options, entries));
  std::array<int, 2> wake{};
  if (::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected("error: the tests' processes cannot be started: " +
                           describe_os_error(last_os_error()) + "\n");
  }
  processes->wake_read_ = wake[0];
  processes->wake_write_ = wake[1];
  auto server = ForkServer::start(run_test_child, &processes->context_);
  if (!server) {
    return std::unexpected("error: the tests' processes cannot be started: " +
                           describe_os_error(server.error()) + "\n");
  }
  processes->server_.emplace(std::move(*server));
  return processes;
}

TestProcesses::~TestProcesses() {
  end_run();
  server_.reset();
  ::close(wake_read_);
  ::close(wake_write_);
}

bool TestProcesses::runs_in_process(const TestEntry& entry, bool force_ignore) {
  return !force_ignore && !entry.descriptor.ignored && !is_benchmark(entry.runnable);
}

void TestProcesses::begin_run(ResultSender channel) {
  channel_ = std::move(channel);
  stopping_ = false;
  // SIGINT and SIGTERM are the watch's: never delivered to the collector, which may wait long.
  const BlockedSignals blocked({SIGINT, SIGTERM});
  collector_ = std::thread([this] { collect(); });
}

void TestProcesses::fail_now(std::uint64_t id, const std::shared_ptr<const TestEntry>& entry,
                             std::string message) {
  send_failure(*channel_, id, entry, std::move(message));
}

void TestProcesses::start_test(std::uint64_t id, std::shared_ptr<const TestEntry> entry) {
  RunningProcess process;
  process.id = id;
  process.started = ProcessClock::now();
  if (context_.options->finish_limit) {
    process.deadline = process.started + context_.options->finish_limit->limit;
  }
  std::optional<std::pair<FileDescriptor, FileDescriptor>> output;
  std::optional<std::pair<FileDescriptor, FileDescriptor>> result = make_pipe();
  if (!context_.options->no_capture) {
    output = make_pipe();
  }
  if (!result || (!context_.options->no_capture && !output)) {
    fail_now(id, entry,
             "the test's process could not be started: " + describe_os_error(last_os_error()));
    return;
  }
  // The test goes to its process by its place among the registered ones, which the server's
  // children share: a name may be longer than a request can be.
  const auto found = context_.index_by_name.find(label_text(entry->descriptor.test_name));
  if (found == context_.index_by_name.end()) {
    fail_now(id, entry, "the test's process could not be started: the test is not registered");
    return;
  }
  const std::uint32_t flags = backtrace_note_written() ? kBacktraceNoteWritten : 0;
  if (WriteResult sent =
          server_->start_child(id, flags, std::to_string(found->second),
                               output ? output->second.get() : -1, result->second.get());
      !sent) {
    fail_now(id, entry,
             "the test's process could not be started: " + describe_os_error(sent.error()));
    return;
  }
  // Only the child holds the write ends now: their end is the child's.
  process.result = std::move(result->first);
  if (output) {
    process.output = std::move(output->first);
  }
  process.entry = std::move(entry);
  {
    const std::lock_guard lock(mutex_);
    started_.push_back(std::move(process));
  }
  const char byte = 0;
  (void)::write(wake_write_, &byte, 1);
}

void TestProcesses::end_run() {
  if (!collector_.joinable()) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const char byte = 0;
  (void)::write(wake_write_, &byte, 1);
  collector_.join();
  channel_.reset();
}

void TestProcesses::collect() {
  ProcessCollector collector(*context_.options, *server_, *channel_);
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      collector.take(started_);
      if (stopping_) {
        break;
      }
    }
    collector.collect_once(wake_read_);
  }
  collector.abandon_running();
}

} // namespace vorn::runner

// Where the cost of a test run in a process of its own goes: the system calls that the runner's
// process mode makes per test (two pipes, one message with two descriptors to the fork server, a
// fork, a wait), a whole round trip through a fork server built from them, and what starting a
// new executable per test would cost instead (posix_spawn of /bin/true, of a tiny static program
// and of a runner that runs one test).
//
// The runner measured by the last benchmarks is vorn-runner-many, found at the path given by
// PROCESS_BENCH_RUNNER_MANY or, by default, at the one this build wrote; they are skipped when
// there is none. Every benchmark runs from this single-threaded process, as the fork server does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// A small message as the runner sends it: a test's index and its name.
constexpr std::string_view kTestName = "many::t0500";

struct Message {
  std::uint64_t test_index = 500;
  std::array<char, 32> name{};
};

Message test_message() {
  Message message;
  std::memcpy(message.name.data(), kTestName.data(), kTestName.size());
  return message;
}

void close_both(const std::array<int, 2>& fds) {
  ::close(fds[0]);
  ::close(fds[1]);
}

bool make_pipe(std::array<int, 2>& fds) {
  return ::pipe2(fds.data(), O_CLOEXEC) == 0;
}

// Sends `message` with the two descriptors `fds` attached (SCM_RIGHTS).
bool send_with_descriptors(int socket, const Message& message, const std::array<int, 2>& fds) {
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 2)> control{};
  iovec data{const_cast<Message*>(&message), sizeof message};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control.data();
  header.msg_controllen = control.size();
  cmsghdr* attached = CMSG_FIRSTHDR(&header);
  attached->cmsg_level = SOL_SOCKET;
  attached->cmsg_type = SCM_RIGHTS;
  attached->cmsg_len = CMSG_LEN(sizeof(int) * 2);
  std::memcpy(CMSG_DATA(attached), fds.data(), sizeof(int) * 2);
  return ::sendmsg(socket, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

// Receives a message and its two descriptors; false at end of stream or on any error.
bool receive_with_descriptors(int socket, Message& message, std::array<int, 2>& fds) {
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 2)> control{};
  iovec data{&message, sizeof message};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control.data();
  header.msg_controllen = control.size();
  if (::recvmsg(socket, &header, MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof message)) {
    return false;
  }
  const cmsghdr* attached = CMSG_FIRSTHDR(&header);
  if (attached == nullptr || attached->cmsg_type != SCM_RIGHTS ||
      attached->cmsg_len != CMSG_LEN(sizeof(int) * 2)) {
    return false;
  }
  std::memcpy(fds.data(), CMSG_DATA(attached), sizeof(int) * 2);
  return true;
}

bool reap(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Page faults of this process and of its reaped descendants, whose number after a fork is what a
// child costs on a machine where a fault is dear: every page that the child or the parent writes
// after the fork is copied on that write.
long page_faults() {
  rusage self{};
  rusage children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return self.ru_minflt + children.ru_minflt;
}

// Sets the counter "faults": page faults per iteration since `start`, descendants included once
// they have been reaped.
void count_faults(benchmark::State& state, long start) {
  if (state.iterations() > 0) {
    state.counters["faults"] =
        static_cast<double>(page_faults() - start) / static_cast<double>(state.iterations());
  }
}

void* empty_thread(void*) {
  return nullptr;
}

// What a child does with a test that does nothing: runs it on a thread of its own (or inline).
void run_trivial_test(bool on_thread) {
  if (on_thread) {
    pthread_t thread{};
    if (::pthread_create(&thread, nullptr, empty_thread, nullptr) != 0 ||
        ::pthread_join(thread, nullptr) != 0) {
      ::_exit(1);
    }
  }
}

// fork, the child at once _exit(0), waitpid; with state.range(0) MiB of touched memory in the
// parent, whose page tables every fork copies.
void fork_exit_wait(benchmark::State& state) {
  const std::size_t resident = static_cast<std::size_t>(state.range(0)) << 20;
  std::vector<char> ballast(resident, 1);
  benchmark::DoNotOptimize(ballast.data());
  const long faults = page_faults();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::_exit(0);
    }
    if (child < 0 || !reap(child)) {
      state.SkipWithError("fork or waitpid failed");
      break;
    }
  }
  count_faults(state, faults);
}
BENCHMARK(fork_exit_wait)->Arg(0)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same with the child running an empty test on a thread, as the runner's child does.
void fork_thread_exit_wait(benchmark::State& state) {
  const long faults = page_faults();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      run_trivial_test(true);
      ::_exit(0);
    }
    if (child < 0 || !reap(child)) {
      state.SkipWithError("fork or waitpid failed");
      break;
    }
  }
  count_faults(state, faults);
}
BENCHMARK(fork_thread_exit_wait)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One pipe made and both of its ends closed (the runner makes two per test).
void pipe2_close(benchmark::State& state) {
  std::array<int, 2> fds{};
  for (auto _ : state) {
    if (!make_pipe(fds)) {
      state.SkipWithError("pipe2 failed");
      break;
    }
    close_both(fds);
  }
}
BENCHMARK(pipe2_close)->Unit(benchmark::kMicrosecond);

// A small message with two descriptors through a Unix socket, received, and the two received
// descriptors closed (the server closes its copies once the child holds them).
void sendmsg_recvmsg_two_descriptors(benchmark::State& state) {
  std::array<int, 2> sockets{};
  std::array<int, 2> carried{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0 ||
      !make_pipe(carried)) {
    state.SkipWithError("socketpair or pipe2 failed");
    return;
  }
  const Message sent = test_message();
  Message received;
  std::array<int, 2> fds{};
  for (auto _ : state) {
    if (!send_with_descriptors(sockets[0], sent, carried) ||
        !receive_with_descriptors(sockets[1], received, fds)) {
      state.SkipWithError("sendmsg or recvmsg failed");
      break;
    }
    close_both(fds);
  }
  close_both(carried);
  close_both(sockets);
}
BENCHMARK(sendmsg_recvmsg_two_descriptors)->Unit(benchmark::kMicrosecond);

// A fork server as the runner's process mode runs one: forked before anything else, single
// threaded; per test it receives the test and the write ends of two pipes, forks a child that
// writes its result and leaves, reaps it and sends its wait status back.
class ForkServer {
public:
  explicit ForkServer(bool child_thread) {
    std::array<int, 2> sockets{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
      return;
    }
    server_ = ::fork();
    if (server_ == 0) {
      ::close(sockets[0]);
      serve(sockets[1], child_thread);
    }
    ::close(sockets[1]);
    socket_ = sockets[0];
  }

  ForkServer(const ForkServer&) = delete;
  ForkServer& operator=(const ForkServer&) = delete;

  ~ForkServer() {
    ::close(socket_); // the server leaves at end of stream
    if (server_ > 0) {
      reap(server_);
    }
  }

  bool started() const { return server_ > 0 && socket_ >= 0; }

  // One test, as the runner drives it: both pipes, the request, the result and output read to
  // their ends, the wait status.
  bool run_one(const Message& message) {
    std::array<int, 2> output{};
    std::array<int, 2> result{};
    if (!make_pipe(output)) {
      return false;
    }
    if (!make_pipe(result)) {
      close_both(output);
      return false;
    }
    const bool sent = send_with_descriptors(socket_, message, {output[1], result[1]});
    ::close(output[1]);
    ::close(result[1]);
    const bool read = sent && drain(result[0]) == 1 && drain(output[0]) == 0;
    ::close(output[0]);
    ::close(result[0]);
    int status = -1;
    return read && ::recv(socket_, &status, sizeof status, 0) == sizeof status && status == 0;
  }

private:
  [[noreturn]] static void serve(int socket, bool child_thread) {
    Message message;
    std::array<int, 2> fds{};
    while (receive_with_descriptors(socket, message, fds)) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(socket);
        ::setpgid(0, 0);
        run_trivial_test(child_thread);
        const char passed = 'p';
        ::_exit(::write(fds[1], &passed, 1) == 1 ? 0 : 1);
      }
      close_both(fds);
      int status = -1;
      while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      if (::send(socket, &status, sizeof status, MSG_NOSIGNAL) != sizeof status) {
        break;
      }
    }
    ::_exit(0);
  }

  // Reads a pipe to its end; the number of bytes, or -1 on an error.
  static long drain(int fd) {
    std::array<char, 256> buffer{};
    long total = 0;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got == 0) {
        return total;
      }
      if (got < 0 && errno != EINTR) {
        return -1;
      }
      total += got > 0 ? got : 0;
    }
  }

  pid_t server_ = -1;
  int socket_ = -1;
};

// One test through the fork server, end to end, sequentially: the floor of process mode's cost
// per test on one runner thread. state.range(0): whether the child runs the test on a thread.
// The faults counted include the server's start and end, once per run of the function.
void fork_server_round_trip(benchmark::State& state) {
  const long faults = page_faults();
  {
    ForkServer server(state.range(0) != 0);
    if (!server.started()) {
      state.SkipWithError("the fork server did not start");
      return;
    }
    const Message message = test_message();
    for (auto _ : state) {
      if (!server.run_one(message)) {
        state.SkipWithError("a round trip failed");
        break;
      }
    }
  } // the server is reaped here, and its children's faults become ours
  count_faults(state, faults);
}
BENCHMARK(fork_server_round_trip)
    ->ArgName("child_thread")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The environment without the runner's own settings, plus `extra` if not empty.
std::vector<std::string> runner_environment(std::string_view extra) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, 5) != "VORN_") {
      variables.emplace_back(*entry);
    }
  }
  if (!extra.empty()) {
    variables.emplace_back(extra);
  }
  return variables;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

// posix_spawn of `arguments` with standard output and standard error on /dev/null, waited for.
void spawn_and_wait(benchmark::State& state, std::vector<std::string> arguments,
                    std::string_view extra_variable = {}) {
  if (::access(arguments[0].c_str(), X_OK) != 0) {
    state.SkipWithError(("not found: " + arguments[0]).c_str());
    return;
  }
  std::vector<std::string> variables = runner_environment(extra_variable);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(variables);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const long faults = page_faults();
  for (auto _ : state) {
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0 ||
        !reap(child)) {
      state.SkipWithError(("could not run " + arguments[0]).c_str());
      break;
    }
  }
  ::posix_spawn_file_actions_destroy(&actions);
  count_faults(state, faults);
}

void spawn_bin_true(benchmark::State& state) {
  spawn_and_wait(state, {"/bin/true"});
}
BENCHMARK(spawn_bin_true)->UseRealTime()->Unit(benchmark::kMicrosecond);

void spawn_static_noop(benchmark::State& state) {
  spawn_and_wait(state, {PROCESS_BENCH_NOOP_PATH});
}
BENCHMARK(spawn_static_noop)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::string runner_many_path() {
  if (const char* path = std::getenv("PROCESS_BENCH_RUNNER_MANY"); path != nullptr) {
    return path;
  }
  return PROCESS_BENCH_RUNNER_MANY_PATH;
}

// A whole runner start that runs one test and leaves, in each mode.
void spawn_runner_one_test(benchmark::State& state, std::string_view isolation) {
  const std::string runner = runner_many_path();
  if (runner.empty()) {
    state.SkipWithError("no vorn-runner-many: set PROCESS_BENCH_RUNNER_MANY");
    return;
  }
  spawn_and_wait(state, {runner, "-q", "--exact", std::string(kTestName)}, isolation);
}

void spawn_runner_one_test_thread_mode(benchmark::State& state) {
  spawn_runner_one_test(state, {});
}
BENCHMARK(spawn_runner_one_test_thread_mode)->UseRealTime()->Unit(benchmark::kMicrosecond);

void spawn_runner_one_test_process_mode(benchmark::State& state) {
  spawn_runner_one_test(state, "VORN_TEST_ISOLATION=process");
}
BENCHMARK(spawn_runner_one_test_process_mode)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

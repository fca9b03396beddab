#include "vorn/runner/process/fork_server.h"

#include "vorn/runner/process/retry.h"
#include "vorn/runner/process/signal_action.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <span>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vorn::runner {

namespace {

enum class RequestKind : std::uint8_t { Start, Signal };

struct RequestHeader {
  RequestKind kind = RequestKind::Start;
  bool has_output = false;
  std::int32_t signal = 0;
  std::uint32_t flags = 0;
  std::uint64_t id = 0;
};

struct EndMessage {
  std::uint64_t id = 0;
  std::int32_t wait_status = 0;
  std::int32_t fork_error = 0;
};

// The status of a test's process whose server ended before the process could start the test.
constexpr int kServerGoneStatus = 1;

// The longest request: a header and the caller's argument (a short text).
constexpr std::size_t kMaxRequest = std::size_t{64} * 1024;

// Sends one message with up to two descriptors.
WriteResult send_message(int socket, const void* header, std::size_t header_size,
                         std::string_view tail, std::span<const int> descriptors) {
  std::array<iovec, 2> parts{};
  parts[0] = {const_cast<void*>(header), header_size};
  parts[1] = {const_cast<char*>(tail.data()), tail.size()};
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = tail.empty() ? 1 : 2;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(2 * sizeof(int))> control{};
  if (!descriptors.empty()) {
    message.msg_control = control.data();
    message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
    cmsghdr* header_of_fds = CMSG_FIRSTHDR(&message);
    header_of_fds->cmsg_level = SOL_SOCKET;
    header_of_fds->cmsg_type = SCM_RIGHTS;
    header_of_fds->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
    std::memcpy(CMSG_DATA(header_of_fds), descriptors.data(), descriptors.size() * sizeof(int));
  }
  if (retry_on_interrupt([&] { return ::sendmsg(socket, &message, MSG_NOSIGNAL); }) < 0) {
    return std::unexpected(last_os_error());
  }
  return {};
}

// The server's side ----------------------------------------------------------------------------

struct LiveChild {
  std::uint64_t id;
  pid_t pid;
};

void on_held_signal(int /*signal*/) {}

void report_end(int socket, const EndMessage& end) {
  (void)send_message(socket, &end, sizeof end, {}, {});
}

// Reports every child that has ended.
void reap_children(int socket, std::vector<LiveChild>& live) {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) {
      return;
    }
    const auto found = std::ranges::find(live, pid, &LiveChild::pid);
    if (found != live.end()) {
      report_end(socket, {found->id, status, 0});
      live.erase(found);
    }
  }
}

// The start of a test's process, in the forked child.
[[noreturn]] void become_child(pid_t server, int socket, const sigset_t& runner_mask, int output_fd,
                               int result_fd, ForkServer::ChildMain child_main, void* context,
                               const RequestHeader& request, std::string_view argument) {
  ::close(socket);
  // A test's process dies with the server, whatever ended the server: killed, it can no longer
  // end the process groups of the tests it started. (Checked after the request, in case the
  // server ended before it.)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != server) {
    ::_exit(kServerGoneStatus);
  }
  ::setpgid(0, 0);
  restore_default_action(SIGCHLD);
  restore_default_action(SIGINT);
  restore_default_action(SIGTERM);
  ::sigprocmask(SIG_SETMASK, &runner_mask, nullptr);
  if (output_fd >= 0) {
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(output_fd, STDERR_FILENO);
    ::close(output_fd);
  }
  child_main(context, request.id, request.flags, argument, result_fd);
  ::_exit(0);
}

// Takes the descriptors a request carried.
std::vector<int> received_descriptors(msghdr& message) {
  std::vector<int> descriptors;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
      continue;
    }
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t index = 0; index < count; ++index) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + index * sizeof(int), sizeof fd);
      descriptors.push_back(fd);
    }
  }
  return descriptors;
}

void start_child(int socket, const sigset_t& runner_mask, const RequestHeader& request,
                 std::string_view argument, std::vector<int>& descriptors,
                 ForkServer::ChildMain child_main, void* context, std::vector<LiveChild>& live) {
  const bool complete = descriptors.size() == (request.has_output ? 2u : 1u);
  const int output_fd = request.has_output && complete ? descriptors[0] : -1;
  const int result_fd = complete ? descriptors.back() : -1;
  const pid_t server = ::getpid();
  const pid_t pid = complete ? ::fork() : -1;
  if (pid == 0) {
    become_child(server, socket, runner_mask, output_fd, result_fd, child_main, context, request,
                 argument);
  }
  const int error = complete ? errno : EBADMSG;
  for (const int fd : descriptors) {
    ::close(fd);
  }
  if (pid < 0) {
    report_end(socket, {request.id, 0, error});
    return;
  }
  // Also here, so that a signal sent before the child ran its own setpgid reaches its group.
  ::setpgid(pid, pid);
  live.push_back({request.id, pid});
}

[[noreturn]] void serve(int socket, ForkServer::ChildMain child_main, void* context) {
  // SIGINT and SIGTERM stay blocked in the server, which leaves them to the runner, and are
  // caught rather than ignored: an ignored signal is dropped even while blocked, so one sent to a
  // child before it restored the default action would be lost; a blocked caught one waits.
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGCHLD);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigset_t runner_mask;
  ::sigprocmask(SIG_BLOCK, &held, &runner_mask);
  set_signal_action(SIGCHLD, on_held_signal, SA_NOCLDSTOP);
  set_signal_action(SIGINT, on_held_signal);
  set_signal_action(SIGTERM, on_held_signal);
  // SIGCHLD comes through only while the server waits, so no child's end is missed between a
  // reap and the wait.
  sigset_t waiting_mask = runner_mask;
  sigaddset(&waiting_mask, SIGINT);
  sigaddset(&waiting_mask, SIGTERM);
  sigdelset(&waiting_mask, SIGCHLD);

  std::vector<LiveChild> live;
  std::vector<char> buffer(kMaxRequest);
  for (;;) {
    reap_children(socket, live);
    pollfd request_ready{socket, POLLIN, 0};
    if (::ppoll(&request_ready, 1, nullptr, &waiting_mask) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(2 * sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (received <= 0) {
      break; // the runner closed its end, or went
    }
    std::vector<int> descriptors = received_descriptors(message);
    RequestHeader request;
    if (static_cast<std::size_t>(received) < sizeof request) {
      for (const int fd : descriptors) {
        ::close(fd);
      }
      continue;
    }
    std::memcpy(&request, buffer.data(), sizeof request);
    const std::string_view argument(buffer.data() + sizeof request,
                                    static_cast<std::size_t>(received) - sizeof request);
    if (request.kind == RequestKind::Start) {
      start_child(socket, runner_mask, request, argument, descriptors, child_main, context, live);
      continue;
    }
    for (const int fd : descriptors) {
      ::close(fd);
    }
    const auto found = std::ranges::find(live, request.id, &LiveChild::id);
    if (found != live.end()) {
      // The child too, which may have left its group for another.
      ::kill(-found->pid, request.signal);
      ::kill(found->pid, request.signal);
    }
  }
  for (const LiveChild& child : live) {
    ::kill(-child.pid, SIGKILL);
  }
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  ::_exit(0);
}

} // namespace

std::expected<ForkServer, std::error_code> ForkServer::start(ChildMain child_main, void* context) {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    return std::unexpected(last_os_error());
  }
  const pid_t server = ::fork();
  if (server < 0) {
    const std::error_code error = last_os_error();
    ::close(ends[0]);
    ::close(ends[1]);
    return std::unexpected(error);
  }
  if (server == 0) {
    ::close(ends[0]);
    // A group of its own, so that killing the runner's process group leaves the server to end
    // the tests' processes when it sees the runner's end of the socket close.
    ::setpgid(0, 0);
    serve(ends[1], child_main, context);
  }
  ::close(ends[1]);
  return ForkServer(ends[0], server);
}

ForkServer::ForkServer(ForkServer&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), server_(std::exchange(other.server_, -1)) {}

ForkServer::~ForkServer() {
  stop();
}

WriteResult ForkServer::start_child(std::uint64_t id, std::uint32_t flags,
                                    std::string_view argument, int output_fd, int result_fd) {
  RequestHeader request;
  request.kind = RequestKind::Start;
  request.flags = flags;
  request.has_output = output_fd >= 0;
  request.id = id;
  if (sizeof request + argument.size() > kMaxRequest) {
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  }
  const std::array<int, 2> both{output_fd, result_fd};
  const std::span<const int> descriptors =
      request.has_output ? std::span<const int>(both) : std::span<const int>(both).last(1);
  return send_message(socket_, &request, sizeof request, argument, descriptors);
}

WriteResult ForkServer::signal_child(std::uint64_t id, int signal) {
  // A test can stop its process's parent (kill(getppid(), SIGSTOP)): without this, no request
  // would be served again and the run would hang.
  ::kill(server_, SIGCONT);
  RequestHeader request;
  request.kind = RequestKind::Signal;
  request.signal = signal;
  request.id = id;
  return send_message(socket_, &request, sizeof request, {}, {});
}

std::expected<std::optional<ChildEnd>, std::error_code> ForkServer::next_end() {
  EndMessage end;
  const ssize_t received =
      retry_on_interrupt([&] { return ::recv(socket_, &end, sizeof end, MSG_DONTWAIT); });
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return std::nullopt;
    }
    return std::unexpected(last_os_error());
  }
  if (static_cast<std::size_t>(received) != sizeof end) {
    return std::unexpected(std::make_error_code(std::errc::broken_pipe));
  }
  return ChildEnd{end.id, end.wait_status, end.fork_error};
}

void ForkServer::stop() noexcept {
  if (socket_ >= 0) {
    ::close(std::exchange(socket_, -1));
  }
  if (server_ > 0) {
    const pid_t server = std::exchange(server_, -1);
    (void)retry_on_interrupt([&] { return ::waitpid(server, nullptr, 0); });
  }
}

} // namespace vorn::runner

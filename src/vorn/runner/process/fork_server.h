#pragma once

#include "vorn/runner/process/fd_write.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace vorn::runner {

// A child of the fork server that has ended, with its wait status (or, when it could not even be
// forked, the error).
struct ChildEnd {
  std::uint64_t id = 0;
  int wait_status = 0;
  int fork_error = 0;
};

// A process forked while the runner still has one thread, which stays single-threaded and forks
// one child per request: forking the runner itself once it runs tests on threads would copy locks
// that other threads hold. Each child joins a process group of its own, gets the request's
// descriptors and runs the server's child function; the server reaps the children and reports how
// each ended. It holds SIGINT and SIGTERM back (the runner decides what they mean), and when the
// runner's end of its socket closes (stop, or the runner's death) it kills every child's process
// group and ends.
class ForkServer {
public:
  // Runs in a child for a request: the request's id, flags (the caller's own bits) and argument (a
  // short text), and the descriptor its result goes to. The child ends with _exit(0) if the
  // function returns.
  using ChildMain = void (*)(void* context, std::uint64_t id, std::uint32_t flags,
                             std::string_view argument, int result_fd);

  // Forks the server. The server and its children go on in a copy of the process as it is now,
  // so `context` and everything it refers to must exist before the call.
  [[nodiscard]] static std::expected<ForkServer, std::error_code> start(ChildMain child_main,
                                                                        void* context);

  ForkServer(ForkServer&& other) noexcept;
  ForkServer& operator=(ForkServer&&) = delete;
  ForkServer(const ForkServer&) = delete;
  // Stops the server, as stop() does.
  ~ForkServer();

  // Asks for a child that runs request `id`. Its standard output and error become `output_fd`
  // (left as they are when -1). Both descriptors are duplicated into the server; the caller keeps
  // its own.
  [[nodiscard]] WriteResult start_child(std::uint64_t id, std::uint32_t flags,
                                        std::string_view argument, int output_fd, int result_fd);
  // Sends `signal` to child `id` and to its process group, unless that child has been reaped.
  // Resumes the server first, which a test may have stopped.
  [[nodiscard]] WriteResult signal_child(std::uint64_t id, int signal);

  // Readable when a child's end can be read, or when the server has gone.
  [[nodiscard]] int events_fd() const { return socket_; }
  // The next child end, without waiting; none when none is waiting; an error (EPIPE when the
  // server has gone) when none can come any more.
  [[nodiscard]] std::expected<std::optional<ChildEnd>, std::error_code> next_end();

  // Closes the socket, so that the server kills the process groups of the children still running
  // and ends, and waits for the server.
  void stop() noexcept;

private:
  ForkServer(int socket, pid_t server) noexcept : socket_(socket), server_(server) {}

  int socket_ = -1;
  pid_t server_ = -1;
};

} // namespace vorn::runner

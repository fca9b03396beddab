/*
 * Exercises four process helpers against the real system: reading files up to a limit, owning a
 * file descriptor, wording a signal number, and running requests in forked children. The fork
 * server tests share scripted_child, which picks its behaviour from the request's name, and
 * ChildPipes, which carries what the child writes. The order there is start_child, then started to
 * drop the parent's write ends, and only then read_to_end; next_end_within_seconds collects the
 * wait status.
 */
#include "vorn/runner/process/file_descriptor.h"
#include "vorn/runner/process/fork_server.h"
#include "vorn/runner/process/read_file.h"
#include "vorn/runner/process/signal_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn::runner {
namespace {

// The process id keeps test processes that run at the same time apart. Within one process the same
// name gives the same path, so each test uses its own.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "vorn_process_" + std::to_string(::getpid()) + "_" + name;
}

TEST(ReadFile, ReadsUpToTheLimit) {
  const std::string path = temp_path("ten");
  // The temporary stream is destroyed at the end of this statement, so the bytes are written out
  // before read_file opens the path.
  std::ofstream(path, std::ios::binary) << "0123456789";
  EXPECT_EQ(read_file(path, 100), "0123456789");
  EXPECT_EQ(read_file(path, 10), "0123456789");
  EXPECT_EQ(read_file(path, 4), "0123");
  EXPECT_EQ(read_file(path, 0), "");
  std::remove(path.c_str());
}

TEST(ReadFile, ReadsFilesThatReportNoSize) {
  // Files under /proc say they are empty, yet have contents.
  const auto status = read_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

TEST(ReadFile, LargerThanTheFirstGuess) {
  const std::string path = temp_path("large");
  const std::string text(100000, 'x');
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(read_file(path, 1 << 20), text);
  EXPECT_EQ(read_file(path, 99999)->size(), 99999u);
  std::remove(path.c_str());
}

TEST(ReadFile, RefusesWhatIsNotARegularFile) {
  EXPECT_EQ(read_file(temp_path("missing"), 10).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file("/tmp", 10).error(), std::errc::invalid_argument);
  // A FIFO without a writer would block an ordinary open.
  const std::string fifo = temp_path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file(fifo, 10).error(), std::errc::invalid_argument);
  std::remove(fifo.c_str());
}

TEST(FileDescriptor, ClosesOnceAndMovesOwnership) {
  FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(first.is_open());
  const int fd = first.get();
  FileDescriptor second(std::move(first));
  EXPECT_FALSE(first.is_open()); // NOLINT(bugprone-use-after-move): the empty state is promised
  EXPECT_EQ(second.get(), fd);
  FileDescriptor third;
  third = std::move(second);
  EXPECT_EQ(third.get(), fd);
  // The number is still open after two moves; a moved-from object that closed it would make this
  // fail.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  third.reset();
  EXPECT_FALSE(third.is_open());
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(SignalName, NamesTheSignalByItsNumberAndItsConstant) {
  EXPECT_EQ(describe_signal(SIGABRT), "signal 6 (SIGABRT)");
  EXPECT_EQ(describe_signal(SIGTERM), "signal 15 (SIGTERM)");
  EXPECT_EQ(describe_signal(SIGSEGV), "signal 11 (SIGSEGV)");
  // Numbers without a constant are given by the number alone.
  EXPECT_EQ(describe_signal(0), "signal 0");
  EXPECT_EQ(describe_signal(200), "signal 200");
}

// What the fork server's children do, by the name of their request.
void scripted_child(void* /*context*/, std::uint64_t id, std::uint32_t flags, std::string_view name,
                    int result_fd) {
  if (name == "exits") {
    ::_exit(3);
  }
  if (name == "hangs") {
    // pause returns once a signal handler has run, so the loop holds the child until a signal
    // kills it.
    for (;;) {
      ::pause();
    }
  }
  const std::string printed = "printed by " + std::string(name) + "\n";
  (void)::write(STDOUT_FILENO, printed.data(), printed.size());
  (void)::write(STDERR_FILENO, "and on stderr\n", 14);
  const std::string result = std::to_string(id) + " " + std::to_string(flags);
  (void)::write(result_fd, result.data(), result.size());
}

// Blocks until every copy of the write end is closed, so the caller must drop its own first. A
// read error also ends the loop, and the bytes read before it are returned.
std::string read_to_end(int fd) {
  std::string bytes;
  char piece[256];
  for (ssize_t count = 0; (count = ::read(fd, piece, sizeof piece)) > 0;) {
    bytes.append(piece, static_cast<std::size_t>(count));
  }
  return bytes;
}

// Waits up to 100 times for 100 ms each, about ten seconds in all. next_end gives an outer result
// for failure and an inner optional that is empty while no child has ended; a failure is recorded
// and returns a default ChildEnd.
ChildEnd next_end_within_seconds(ForkServer& server) {
  for (int waited = 0; waited < 100; ++waited) {
    auto end = server.next_end();
    EXPECT_TRUE(end);
    if (!end || *end) {
      return end ? **end : ChildEnd{};
    }
    pollfd ready{server.events_fd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
  }
  ADD_FAILURE() << "no child ended";
  return {};
}

struct ChildPipes {
  FileDescriptor output_read, output_write, result_read, result_write;
  ChildPipes() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    output_read = FileDescriptor(ends[0]);
    output_write = FileDescriptor(ends[1]);
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    result_read = FileDescriptor(ends[0]);
    result_write = FileDescriptor(ends[1]);
  }
  // The child holds the write ends now.
  void started() {
    // A copy left open here would keep read_to_end waiting even after the child has died.
    output_write.reset();
    result_write.reset();
  }
};

TEST(ForkServer, RunsEachRequestInAChildAndReportsHowItEnded) {
  auto server = ForkServer::start(scripted_child, nullptr);
  ASSERT_TRUE(server);

  ChildPipes echo;
  ASSERT_TRUE(server->start_child(7, 5, "echo", echo.output_write.get(), echo.result_write.get()));
  echo.started();
  // The result's few bytes wait in their own pipe meanwhile, so reading the two pipes one after
  // the other does not block the child.
  EXPECT_EQ(read_to_end(echo.output_read.get()), "printed by echo\nand on stderr\n");
  EXPECT_EQ(read_to_end(echo.result_read.get()), "7 5");
  ChildEnd end = next_end_within_seconds(*server);
  EXPECT_EQ(end.id, 7u);
  EXPECT_TRUE(WIFEXITED(end.wait_status) && WEXITSTATUS(end.wait_status) == 0);

  ChildPipes exits;
  ASSERT_TRUE(server->start_child(8, 0, "exits", -1, exits.result_write.get()));
  exits.started();
  end = next_end_within_seconds(*server);
  EXPECT_EQ(end.id, 8u);
  EXPECT_TRUE(WIFEXITED(end.wait_status) && WEXITSTATUS(end.wait_status) == 3);

  ChildPipes hangs;
  ASSERT_TRUE(server->start_child(9, 0, "hangs", -1, hangs.result_write.get()));
  hangs.started();
  // The child may not have reached pause yet; the default action of SIGTERM ends it either way.
  ASSERT_TRUE(server->signal_child(9, SIGTERM));
  end = next_end_within_seconds(*server);
  EXPECT_EQ(end.id, 9u);
  EXPECT_TRUE(WIFSIGNALED(end.wait_status) && WTERMSIG(end.wait_status) == SIGTERM);
}

TEST(ForkServer, StoppingEndsTheChildrenStillRunning) {
  auto server = ForkServer::start(scripted_child, nullptr);
  ASSERT_TRUE(server);
  ChildPipes hangs;
  ASSERT_TRUE(server->start_child(1, 0, "hangs", -1, hangs.result_write.get()));
  hangs.started();
  server->stop();
  // The pipe's end comes only when the child that held it has died.
  EXPECT_EQ(read_to_end(hangs.result_read.get()), "");
  // A stopped server must refuse new requests. The read end is passed because started has already
  // closed the write end.
  EXPECT_FALSE(server->start_child(2, 0, "echo", -1, hangs.result_read.get()));
}

} // namespace
} // namespace vorn::runner

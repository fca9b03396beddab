#include "vorn/runner/process/file_descriptor.h"
#include "vorn/runner/process/read_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::runner {
namespace {

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "vorn_process_" + std::to_string(::getpid()) + "_" + name;
}

TEST(ReadFile, ReadsUpToTheLimit) {
  const std::string path = temp_path("ten");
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
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  third.reset();
  EXPECT_FALSE(third.is_open());
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace vorn::runner

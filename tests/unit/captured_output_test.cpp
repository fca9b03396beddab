#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/process/environment_snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace vorn::runner {
namespace {

constexpr std::size_t kBound = kOutputMemoryBound;

// Bytes that differ at every offset, so that a byte read from the wrong place shows.
std::string numbered_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) {
    bytes[at] = static_cast<char>((at * 7 + at / 251) & 0xFF);
  }
  return bytes;
}

std::string read_all(const CapturedOutput& output) {
  std::expected<std::string, std::error_code> bytes = output.to_string();
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

// Sets TMPDIR for the scope and puts back what it was, in the environment and its snapshot.
class TemporaryDirectorySetting {
public:
  explicit TemporaryDirectorySetting(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) {
      old_ = old;
    }
    ::setenv("TMPDIR", value, 1);
    retake_environment_snapshot();
  }
  ~TemporaryDirectorySetting() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    retake_environment_snapshot();
  }
  TemporaryDirectorySetting(const TemporaryDirectorySetting&) = delete;
  TemporaryDirectorySetting& operator=(const TemporaryDirectorySetting&) = delete;

private:
  std::optional<std::string> old_;
};

TEST(CapturedOutput, AppendsAcrossTheBoundAndReadsBackWhatWasAppended) {
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t chunk; // appended this many bytes at a time
  };
  const Case cases[] = {
      {"under the bound", kBound - 1, 1000},
      {"exactly the bound", kBound, kBound},
      {"one append across it", 3 * kBound + 5, 3 * kBound + 5},
      {"small appends across it", 2 * kBound + 17, 999},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string bytes = numbered_bytes(test.total);
    CapturedOutput output;
    for (std::size_t at = 0; at < bytes.size(); at += test.chunk) {
      ASSERT_TRUE(output.append(std::string_view(bytes).substr(at, test.chunk)));
    }
    EXPECT_EQ(output.size(), bytes.size());
    EXPECT_EQ(output.in_memory(), std::string_view(bytes).substr(0, kBound));
    EXPECT_FALSE(output.store_error());
    EXPECT_EQ(read_all(output), bytes);

    // A range across the memory's end, and the same range written to a descriptor.
    const std::size_t begin = bytes.size() > 100 ? bytes.size() - 100 : 0;
    const std::size_t begin_near_bound = std::min(begin, kBound - 10);
    std::string range(bytes.size() - begin_near_bound, '\0');
    ASSERT_TRUE(output.read(begin_near_bound, range));
    EXPECT_EQ(range, bytes.substr(begin_near_bound));
    const int fd = ::memfd_create("range", 0);
    ASSERT_TRUE(output.write_range(fd, begin_near_bound, bytes.size()));
    std::string written(range.size(), '\0');
    EXPECT_EQ(::pread(fd, written.data(), written.size(), 0), static_cast<ssize_t>(range.size()));
    ::close(fd);
    EXPECT_EQ(written, range);
  }
}

TEST(CapturedOutput, ASharedHandleReadsWhatWasThereAndCannotAppendToTheFile) {
  const std::string bytes = numbered_bytes(kBound + 4096);
  CapturedOutput output;
  ASSERT_TRUE(output.append(bytes));
  CapturedOutput shared = output.share();
  ASSERT_TRUE(output.append("later"));
  EXPECT_EQ(read_all(shared), bytes);
  EXPECT_EQ(read_all(output), bytes + "later");
  EXPECT_FALSE(shared.append("x"));
  EXPECT_EQ(shared.store_error(), std::errc::read_only_file_system);
  EXPECT_EQ(read_all(output), bytes + "later"); // the shared file is left alone

  // A move leaves the source empty, file and error included.
  CapturedOutput moved = std::move(shared);
  EXPECT_TRUE(shared.empty()); // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(shared.store_error());
  EXPECT_EQ(moved.size(), bytes.size());
}

TEST(CapturedOutput, AFileThatCannotBeMadeKeepsAnExactBeginning) {
  const TemporaryDirectorySetting missing("/nonexistent-directory-of-vorn-tests");
  const std::string bytes = numbered_bytes(kBound + 3000);
  CapturedOutput output;
  // Fills the memory, then an append that would cross into the file is refused whole.
  ASSERT_TRUE(output.append(std::string_view(bytes).substr(0, kBound - 1000)));
  EXPECT_FALSE(output.append(std::string_view(bytes).substr(kBound - 1000, 2000)));
  EXPECT_EQ(output.store_error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(output.append("x")); // later appends are dropped, even those that would fit
  EXPECT_EQ(read_all(output), bytes.substr(0, kBound - 1000));
}

} // namespace
} // namespace vorn::runner

#include "vorn/runner/driver/premature_exit_file.h"

#include "vorn/runner/process/absolute_path.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/file_descriptor.h"
#include "vorn/runner/process/process_exit.h"
#include "vorn/runner/process/retry.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace vorn::runner {

namespace {

// Set once, before the cleanup that reads them is installed; never freed, as the cleanup may run
// at any exit.
const std::string* created_path = nullptr;
pid_t creator = 0;

void remove_premature_exit_file() noexcept {
  // A child that a test forked shares the path but not the run.
  if (::getpid() == creator) {
    ::unlink(created_path->c_str());
  }
}

} // namespace

std::expected<void, std::string> create_premature_exit_file() {
  std::optional<std::string> path = environment_value(EnvironmentVariable::PrematureExitFile);
  if (!path) {
    return {};
  }
  // Without blocking, so that a FIFO nobody reads fails at once instead of hanging the run.
  const FileDescriptor file(retry_on_interrupt(
      [&] { return ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666); }));
  if (!file.is_open()) {
    return std::unexpected(
        "error: " + std::string(variable_name(EnvironmentVariable::PrematureExitFile)) + " is `" +
        *path + "`, which cannot be created: " + describe_os_error(last_os_error()) + "\n");
  }
  // Absolute, so that the file is removed even if a test changed the directory.
  created_path = new std::string(absolute_path(std::move(*path)));
  creator = ::getpid();
  set_exit_cleanup(remove_premature_exit_file);
  return {};
}

} // namespace vorn::runner

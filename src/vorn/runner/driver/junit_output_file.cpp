#include "vorn/runner/driver/junit_output_file.h"

#include "vorn/runner/process/absolute_path.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/retry.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

std::expected<JunitOutputFile, std::string> JunitOutputFile::create(std::string path) {
  // Beside the file, so that the rename stays within one file system; named by the process, so
  // that runs sharing a directory never write into each other's document. Never an existing
  // file or link: O_EXCL.
  std::string temporary_path = path + ".tmp-" + std::to_string(::getpid());
  FileDescriptor file(retry_on_interrupt([&] {
    return ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }));
  if (!file.is_open()) {
    return std::unexpected(
        "error: " + std::string(variable_name(EnvironmentVariable::JunitOutputFile)) + " is `" +
        path + "`, whose temporary file `" + temporary_path +
        "` cannot be created: " + describe_os_error(last_os_error()) + "\n");
  }
  // Absolute, so that the rename at the end finds both even if a test changed the directory.
  return JunitOutputFile(absolute_path(std::move(path)), absolute_path(std::move(temporary_path)),
                         std::move(file));
}

JunitOutputFile::JunitOutputFile(std::string path, std::string temporary_path, FileDescriptor file)
    : path_(std::move(path)), temporary_path_(std::move(temporary_path)), file_(std::move(file)),
      writer_(std::make_unique<JunitWriter>(ConsoleSink::plain(file_.get()))) {}

JunitOutputFile::JunitOutputFile(JunitOutputFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_path_(std::exchange(other.temporary_path_, {})),
      file_(std::move(other.file_)), writer_(std::move(other.writer_)) {}

JunitOutputFile::~JunitOutputFile() {
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
  }
}

WriteResult JunitOutputFile::commit() {
  file_.reset();
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    return std::unexpected(last_os_error());
  }
  temporary_path_.clear();
  return {};
}

} // namespace vorn::runner

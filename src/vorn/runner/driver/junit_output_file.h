#pragma once

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/file_descriptor.h"
#include "vorn/runner/report/report_writer.h"

#include <expected>
#include <memory>
#include <string>

namespace vorn::runner {

// The JUnit document that a build system's test engine asks for in a file of its own, beside
// whatever the console shows. It is written under a temporary name in the same directory and
// renamed when complete, so that the file the engine reads is never half-written; a run that
// does not complete it leaves no temporary file behind.
class JunitOutputFile {
public:
  // Creates the temporary file beside `path`; the error line to end the run with otherwise.
  [[nodiscard]] static std::expected<JunitOutputFile, std::string> create(std::string path);

  JunitOutputFile(JunitOutputFile&& other) noexcept;
  JunitOutputFile& operator=(JunitOutputFile&&) = delete;
  ~JunitOutputFile();

  // The writer of the document, which the run feeds as it feeds the console's writer.
  [[nodiscard]] ReportWriter& writer() { return *writer_; }
  // Gives the complete document its name; called once the writer has written it.
  [[nodiscard]] WriteResult commit();

private:
  JunitOutputFile(std::string path, std::string temporary_path, FileDescriptor file);

  std::string path_;
  std::string temporary_path_; // empty once renamed or removed
  FileDescriptor file_;
  std::unique_ptr<ReportWriter> writer_;
};

} // namespace vorn::runner

#include "vorn/runner/process/absolute_path.h"

#include <memory>
#include <unistd.h>

namespace vorn::runner {

std::string absolute_path(std::string path) {
  if (path.empty() || path.front() == '/') {
    return path;
  }
  // getcwd with a null buffer allocates one of the size the path needs.
  const std::unique_ptr<char, decltype(&::free)> directory(::getcwd(nullptr, 0), &::free);
  if (directory == nullptr) {
    return path;
  }
  std::string absolute(directory.get());
  if (absolute.back() != '/') {
    absolute += '/';
  }
  return absolute + path;
}

} // namespace vorn::runner

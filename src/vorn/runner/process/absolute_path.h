#pragma once

#include <string>

namespace vorn::runner {

// The path, made absolute against the current working directory when it is relative, so that it
// names the same file after a test changes the directory. Unchanged when it is absolute or empty,
// or when the working directory cannot be read.
std::string absolute_path(std::string path);

} // namespace vorn::runner

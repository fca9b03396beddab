#pragma once

#include <string_view>

namespace vorn::internal {
// Text that the runner reaches at run time but knows to be fixed when the executable is built (a
// string literal, a declaration's record): kept as a view where any other text is copied.
struct StaticText {
  std::string_view text;
};
} // namespace vorn::internal

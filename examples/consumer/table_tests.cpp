// Tests in a static library, one per row of a table: linked whole with vorn_link_whole_archive.
#include <vorn/runner.h>

#include <string_view>

namespace {

using namespace vorn::runner;

struct LengthCase {
  std::string_view name;
  std::string_view text;
  std::size_t length;
};

constexpr LengthCase kLengthCases[] = {{"empty", "", 0}, {"one_word", "word", 4}};

VORN_TEST_TABLE("declared::length", kLengthCases, row) {
  check_eq(row.text.size(), row.length);
}

} // namespace

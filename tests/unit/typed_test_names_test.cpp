// How the types of a typed test are named: the list's spelling split into its items, and the
// name an item's spelling gives.
#include "vorn/runner/internal/typed_test_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

using vorn::internal::spelled_list_items;
using vorn::internal::spelled_type_name;

// A comma separates items only at the outermost level of the list. Operators inside parentheses,
// as in (1 > 0) or (1 << 3), do not count as angle brackets, and the quote in 1'000 does not open
// a character literal. Blanks around an item are trimmed.
TEST(SpelledTypeLists, SplitAtCommasOutsideBracketsAndLiterals) {
  struct Case {
    std::string_view list;
    std::size_t count;
    std::string_view last;
  };
  constexpr Case cases[] = {
      {"(int)", 1, "int"},
      {"( std::int8_t , float )", 2, "float"},
      {"(std::map<int, int>, std::vector<std::pair<int, int>>)", 2,
       "std::vector<std::pair<int, int>>"},
      {"(std::array<int, (1 > 0)>, std::bitset<(1 << 3)>)", 2, "std::bitset<(1 << 3)>"},
      {"(decltype(f(1, 2)), int[2], Callback<void(int, int)>)", 3, "Callback<void(int, int)>"},
      {"(Pick<'>', ','>, Text<\"a,\\\"b>\">, std::array<int, 1'000>)", 3, "std::array<int, 1'000>"},
      {"(vorn::runner::NamedType<\"a,b\", std::map<int, int>>, char)", 2, "char"},
      // Not a list in parentheses, or brackets that do not close: no items.
      {"()", 0, ""},
      {"( )", 0, ""},
      {"int", 0, ""},
      {"((int, char)", 0, ""},
      {"(int])", 0, ""},
  };
  for (const Case& c : cases) {
    // The index is zero-based, so the last item is count - 1. Empty lists ask for item 0 and must
    // get an empty view.
    const auto items = spelled_list_items(c.list, c.count > 0 ? c.count - 1 : 0);
    EXPECT_EQ(items.count, c.count) << c.list;
    EXPECT_EQ(items.wanted, c.last) << c.list;
  }
  EXPECT_EQ(spelled_list_items("(a, b, c)", 1).wanted, "b");
  // An index past the end gives an empty view rather than an error.
  EXPECT_EQ(spelled_list_items("(a, b, c)", 3).wanted, "");
}

TEST(SpelledTypeNames, AreTheLastIdentifierOfANameQualifiedOrNot) {
  struct Case {
    std::string_view spelling;
    std::string_view name;
  };
  // Blanks around the double colon and a leading one are accepted. Anything that is more than a
  // qualified name, such as two words, template arguments or a pointer, gives an empty name, as do
  // malformed qualifiers.
  constexpr Case cases[] = {
      {"float", "float"},
      {"std::int8_t", "int8_t"},
      {"::codec::Packed", "Packed"},
      {"std :: uint16_t", "uint16_t"},
      {"unsigned int", ""},
      {"std::vector<int>", ""},
      {"std::vector<int>::iterator", ""},
      {"int*", ""},
      {"const int", ""},
      {"std::", ""},
      {"a:::b", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spelled_type_name(c.spelling), c.name) << c.spelling;
  }
}

} // namespace

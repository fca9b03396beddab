#pragma once

// The rows of a typed test (VORN_TEST_TYPED): one per type of its list, named after the type's
// spelling or the name a NamedType gives, each running the body instantiated for its type. The
// runner reads them as it reads a table's rows.

#include "vorn/runner/internal/test_name.h"
#include "vorn/runner/named_type.h"
#include "vorn/runner/outcome.h"

#include <cstddef>
#include <string_view>

namespace vorn::internal {

template <class... Types> struct TypeList {};

// What a type of the list stands for in the body, and the name given to it, if any.
template <class Type> struct TypedTestParameter {
  using type = Type;
  static constexpr bool kNamed = false;
  static constexpr std::string_view kName{};
};

template <TypeNameText Name, class Type>
struct TypedTestParameter<::vorn::runner::NamedType<Name, Type>> {
  using type = Type;
  static constexpr bool kNamed = true;
  static constexpr std::string_view kName = Name.view();
};

constexpr std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

constexpr bool is_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The index of the quote that closes the literal opened at `start`, or the text's size.
constexpr std::size_t literal_end(std::string_view text, std::size_t start) {
  for (std::size_t index = start + 1; index < text.size(); ++index) {
    if (text[index] == '\\') {
      ++index;
    } else if (text[index] == text[start]) {
      return index;
    }
  }
  return text.size();
}

// The number of items of a list in parentheses as the preprocessor spells it, "(a, b<c, d>)",
// and the item at `wanted` (empty when there is none): commas outside brackets and literals
// separate the items. No items when the spelling is not such a list, or nests too deep to follow.
struct SpelledItems {
  std::size_t count = 0;
  std::string_view wanted;
};

constexpr SpelledItems spelled_list_items(std::string_view list, std::size_t wanted) {
  list = trim_spaces(list);
  if (list.size() < 2 || list.front() != '(' || list.back() != ')') {
    return {};
  }
  const std::string_view inner = list.substr(1, list.size() - 2);
  if (trim_spaces(inner).empty()) {
    return {};
  }
  constexpr std::size_t kMaxNesting = 64;
  char open[kMaxNesting] = {};
  std::size_t depth = 0;
  SpelledItems items;
  std::size_t item_start = 0;
  const auto end_item = [&](std::size_t end) {
    if (items.count == wanted) {
      items.wanted = trim_spaces(inner.substr(item_start, end - item_start));
    }
    ++items.count;
    item_start = end + 1;
  };
  for (std::size_t index = 0; index < inner.size(); ++index) {
    const char c = inner[index];
    // A quote between two letters or digits separates digits (1'000); any other opens a literal.
    const bool separates_digits = c == '\'' && index > 0 && index + 1 < inner.size() &&
                                  is_alphanumeric(inner[index - 1]) &&
                                  is_alphanumeric(inner[index + 1]);
    if ((c == '"' || c == '\'') && !separates_digits) {
      index = literal_end(inner, index);
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      if (depth == kMaxNesting) {
        return {};
      }
      open[depth++] = c;
    } else if (c == '>') {
      if (depth > 0 && open[depth - 1] == '<') { // else a comparison or `->` inside brackets
        --depth;
      }
    } else if (c == ')' || c == ']' || c == '}') {
      const char opener = c == ')' ? '(' : (c == ']' ? '[' : '{');
      while (depth > 0 && open[depth - 1] == '<') { // a `<` that compared
        --depth;
      }
      if (depth == 0 || open[depth - 1] != opener) {
        return {};
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      end_item(index);
    }
  }
  while (depth > 0 && open[depth - 1] == '<') {
    --depth;
  }
  if (depth > 0) {
    return {};
  }
  end_item(inner.size());
  return items;
}

// The name that a type's spelling gives: its last identifier when the spelling is a name,
// qualified or not ("float", "std::int8_t" gives "int8_t"); empty for any other spelling
// ("unsigned int", "std::vector<int>").
constexpr std::string_view spelled_type_name(std::string_view spelling) {
  spelling = trim_spaces(spelling);
  if (spelling.starts_with("::")) {
    spelling.remove_prefix(2);
  }
  while (true) {
    const std::size_t colons = spelling.find("::");
    const std::string_view piece = trim_spaces(spelling.substr(0, colons));
    if (!is_valid_test_name(piece)) {
      return {};
    }
    if (colons == std::string_view::npos) {
      return piece;
    }
    spelling.remove_prefix(colons + 2);
  }
}

struct TypedTestRow {
  std::string_view name;
  bool named = false; // by a NamedType
};

// The rows in list order; read as a table (`size()`, `[]`, `.name`).
template <std::size_t Count> struct TypedTestRows {
  TypedTestRow rows[Count > 0 ? Count : 1] = {};

  [[nodiscard]] constexpr std::size_t size() const { return Count; }
  [[nodiscard]] constexpr const TypedTestRow& operator[](std::size_t index) const {
    return rows[index];
  }
};

template <class Type>
consteval TypedTestRow typed_test_row(std::string_view spelled_list, std::size_t index,
                                      bool spelling_matches) {
  using Parameter = TypedTestParameter<Type>;
  if constexpr (Parameter::kNamed) {
    return {Parameter::kName, true};
  } else if (spelling_matches) {
    return {spelled_type_name(spelled_list_items(spelled_list, index).wanted), false};
  } else {
    return {}; // a list whose spelling could not be followed: every type needs a name
  }
}

template <class... Types>
consteval TypedTestRows<sizeof...(Types)> typed_test_rows(TypeList<Types...> /*types*/,
                                                          std::string_view spelled_list) {
  [[maybe_unused]] const bool spelling_matches =
      spelled_list_items(spelled_list, 0).count == sizeof...(Types);
  TypedTestRows<sizeof...(Types)> rows;
  [[maybe_unused]] std::size_t index = 0;
  ((rows.rows[index] = typed_test_row<Types>(spelled_list, index, spelling_matches), ++index), ...);
  return rows;
}

template <class Rows> consteval bool spelled_type_names_valid(const Rows& rows) {
  for (std::size_t index = 0; index < rows.size(); ++index) {
    if (!rows[index].named && !is_valid_test_name(rows[index].name)) {
      return false;
    }
  }
  return true;
}

template <class Rows> consteval bool given_type_names_valid(const Rows& rows) {
  for (std::size_t index = 0; index < rows.size(); ++index) {
    if (rows[index].named && !is_valid_test_name(rows[index].name)) {
      return false;
    }
  }
  return true;
}

template <class Rows> consteval bool type_names_distinct(const Rows& rows) {
  for (std::size_t index = 0; index < rows.size(); ++index) {
    for (std::size_t other = 0; other < index; ++other) {
      if (rows[index].name == rows[other].name) {
        return false;
      }
    }
  }
  return true;
}

// Runs `Body` (a lambda templated on the type) for the type at `index` of the list.
template <class Body, class... Types>
::vorn::runner::TestOutcome run_type_at(TypeList<Types...> /*types*/, std::size_t index) {
  std::size_t position = 0;
  (void)((position++ == index &&
          (Body{}.template operator()<typename TypedTestParameter<Types>::type>(), true)) ||
         ...);
  return {};
}

template <class List, class Body>::vorn::runner::TestOutcome run_typed_row(std::size_t index) {
  return run_type_at<Body>(List{}, index);
}

} // namespace vorn::internal

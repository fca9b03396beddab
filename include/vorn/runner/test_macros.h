#pragma once

// Tests declared in one line each, found by the runner without a registration list:
//
//   VORN_TEST("parser::rejects_empty_input") { check(!parse("").has_value()); }
//   VORN_TEST("math::divides_by_zero", should_panic("divide by zero")) { divide(1, 0); }
//   VORN_TEST("net::slow_lookup", ignore("takes a minute")) { ... }
//   VORN_BENCH("copy::large_buffer") { bench.bytes = 4096; ... }
//   VORN_TEST_TABLE("parse::port", kPortCases, row) { check_eq(parse_port(row.input), row.port); }
//   VORN_TEST_TYPED("codec::round_trips", (std::int8_t, float), T) { check(round_trips(T{})); }
//
// A body is a `void` function: it passes when it returns, and fails through a check. A benchmark's
// body gets the runner's `BenchHandle& bench`; a table's body gets `const Row& <row>`, one test per
// row, named `<name>::<row.name>`. A typed test's body is a template over `<type>`, one test per
// type of the list in parentheses, named `<name>::<piece>`: the last identifier of a type spelled
// as a name (`std::int8_t` gives `int8_t`), or the name of a `NamedType<"name", Type>` for any
// other. The options are `should_panic()`, `should_panic("text")`, `ignore()` and
// `ignore("reason")`, in any combination, each at most once; they need no qualification (they are
// also `vorn::runner::test_options::...`).
//
// A name is identifiers (`[A-Za-z_][A-Za-z0-9_]*`) separated by `::`, checked when the file is
// compiled, as are the names of a typed test's types; a table's row names are checked then too
// when the table is a constant expression, otherwise when the runner starts. The recorded source
// position is that of the name's text, which must directly follow the macro's opening
// parenthesis, as in the examples.
//
// Each macro puts one constant pointer to a constant record into the `vorn_test_registry` linker
// section; `runner_main()` (or the provided main, `vorn::main`) reads them all. Nothing runs or
// allocates before `main`.

#include "vorn/runner/bench_handle.h"
#include "vorn/runner/internal/test_name.h"
#include "vorn/runner/internal/typed_test_rows.h"
#include "vorn/runner/outcome.h"
#include "vorn/runner/source_position.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vorn::internal {

enum class PanicOption : std::uint8_t { None, Any, WithText };

// The options of one declaration; `given_twice` makes the declaration fail to compile.
struct TestOptions {
  PanicOption panic = PanicOption::None;
  std::string_view panic_text;
  bool ignored = false;
  bool has_ignore_reason = false;
  std::string_view ignore_reason;
  bool given_twice = false;
};

// Reached only by an option given twice; not constexpr, so that the declaration fails to compile.
void option_given_twice_in_one_test_declaration();

consteval TestOptions merge_options(TestOptions into, TestOptions from) {
  if ((from.panic != PanicOption::None && into.panic != PanicOption::None) ||
      (from.ignored && into.ignored)) {
    option_given_twice_in_one_test_declaration();
  }
  if (from.panic != PanicOption::None) {
    into.panic = from.panic;
    into.panic_text = from.panic_text;
  }
  if (from.ignored) {
    into.ignored = true;
    into.has_ignore_reason = from.has_ignore_reason;
    into.ignore_reason = from.ignore_reason;
  }
  return into;
}

template <class... Options> consteval TestOptions combine_options(Options... options) {
  static_assert((std::is_same_v<Options, TestOptions> && ...),
                "the options of a test are should_panic(...) and ignore(...)");
  TestOptions combined;
  ((combined = merge_options(combined, options)), ...);
  return combined;
}

enum class RecordKind : std::uint8_t { Test, Benchmark, Table };

// One declaration, as the runner reads it from the registry section. Constant data only, so that
// it is constant-initialised and never destroyed.
struct TestRecord {
  RecordKind kind = RecordKind::Test;
  std::string_view name;
  const char* file = "";
  std::uint_least32_t line = 0;
  std::uint_least32_t column = 0; // of the name's first character
  TestOptions options;
  ::vorn::runner::TestOutcome (*test)() = nullptr;
  ::vorn::runner::TestOutcome (*bench)(::vorn::runner::BenchHandle&) = nullptr;
  // Tables and typed tests: the number of rows, a row's name, and the body run on a row.
  std::size_t (*row_count)() = nullptr;
  std::string_view (*row_name)(std::size_t) = nullptr;
  ::vorn::runner::TestOutcome (*run_row)(std::size_t) = nullptr;
};

static_assert(std::is_trivially_destructible_v<TestRecord>,
              "registry records must need no destructor at exit");
static_assert(std::is_trivially_copyable_v<TestRecord>);

// The tables a row test can use: arrays, and containers with size() and operator[].
template <class Table> Table& table_lvalue(); // only named in unevaluated operands

template <class Table> using TableRow = std::remove_cvref_t<decltype(table_lvalue<Table>()[0])>;

template <class Table> constexpr std::size_t table_size(const Table& table) {
  if constexpr (std::is_array_v<Table>) {
    return std::extent_v<Table>;
  } else {
    return table.size();
  }
}

template <class Table> constexpr bool table_row_names_valid(const Table& table) {
  for (std::size_t index = 0; index < table_size(table); ++index) {
    if (!is_valid_test_name(std::string_view(table[index].name))) {
      return false;
    }
  }
  return true;
}

template <bool Value> struct ConstantProbe {};

// Satisfied when the table's row names can be read at compile time.
template <const auto& Table>
concept ConstantTable = requires { typename ConstantProbe<table_row_names_valid(Table)>; };

template <const auto& Table> consteval bool row_names_valid_when_constant() {
  if constexpr (ConstantTable<Table>) {
    return table_row_names_valid(Table);
  } else {
    return true; // checked when the runner starts
  }
}

template <void (*Body)()> runner::TestOutcome run_test() {
  Body();
  return {};
}

template <void (*Body)(::vorn::runner::BenchHandle&)>
::vorn::runner::TestOutcome run_bench(::vorn::runner::BenchHandle& handle) {
  Body(handle);
  return {};
}

template <const auto& Table> std::size_t table_row_count() {
  return table_size(Table);
}

template <const auto& Table> std::string_view table_row_name(std::size_t index) {
  return std::string_view(Table[index].name);
}

template <const auto& Table, auto Body>
::vorn::runner::TestOutcome run_table_row(std::size_t index) {
  Body(Table[index]);
  return {};
}

// The macro's name and opening parenthesis and quote come before the name's first character.
consteval TestRecord record_at(RecordKind kind, std::string_view name, TestOptions options,
                               runner::SourcePosition location, std::uint_least32_t name_offset) {
  TestRecord record;
  record.kind = kind;
  record.name = name;
  record.file = location.file.data(); // a literal: NUL-terminated
  record.line = static_cast<std::uint_least32_t>(location.line);
  record.column = static_cast<std::uint_least32_t>(location.column + name_offset);
  record.options = options;
  return record;
}

consteval TestRecord test_record(std::string_view name, TestOptions options,
                                 ::vorn::runner::TestOutcome (*test)(),
                                 runner::SourcePosition location) {
  TestRecord record =
      record_at(RecordKind::Test, name, options, location, sizeof("VORN_TEST(\"") - 1);
  record.test = test;
  return record;
}

consteval TestRecord
bench_record(std::string_view name, TestOptions options,
             ::vorn::runner::TestOutcome (*bench)(::vorn::runner::BenchHandle&),
             runner::SourcePosition location) {
  TestRecord record =
      record_at(RecordKind::Benchmark, name, options, location, sizeof("VORN_BENCH(\"") - 1);
  record.bench = bench;
  return record;
}

// A table's record, or a typed test's (whose rows are its types), with the length of what
// precedes the name's first character in its macro.
consteval TestRecord rows_record(std::string_view name, TestOptions options,
                                 std::size_t (*row_count)(),
                                 std::string_view (*row_name)(std::size_t),
                                 ::vorn::runner::TestOutcome (*run_row)(std::size_t),
                                 runner::SourcePosition location, std::uint_least32_t name_offset) {
  TestRecord record = record_at(RecordKind::Table, name, options, location, name_offset);
  record.row_count = row_count;
  record.row_name = row_name;
  record.run_row = run_row;
  return record;
}

constexpr std::uint_least32_t kTableNameOffset = sizeof("VORN_TEST_TABLE(\"") - 1;
constexpr std::uint_least32_t kTypedNameOffset = sizeof("VORN_TEST_TYPED(\"") - 1;

} // namespace vorn::internal

namespace vorn::runner::test_options {

// The test passes only by raising a failure report (whose text contains `expected`, if given).
consteval ::vorn::internal::TestOptions should_panic() {
  ::vorn::internal::TestOptions options;
  options.panic = ::vorn::internal::PanicOption::Any;
  return options;
}
consteval ::vorn::internal::TestOptions should_panic(std::string_view expected) {
  ::vorn::internal::TestOptions options;
  options.panic = ::vorn::internal::PanicOption::WithText;
  options.panic_text = expected;
  return options;
}

// The test is not run unless ignored tests are selected.
consteval ::vorn::internal::TestOptions ignore() {
  ::vorn::internal::TestOptions options;
  options.ignored = true;
  return options;
}
consteval ::vorn::internal::TestOptions ignore(std::string_view reason) {
  ::vorn::internal::TestOptions options = ignore();
  options.has_ignore_reason = true;
  options.ignore_reason = reason;
  return options;
}

} // namespace vorn::runner::test_options

#define VORN_INTERNAL_CONCAT_(a, b) a##b
#define VORN_INTERNAL_CONCAT(a, b) VORN_INTERNAL_CONCAT_(a, b)
#define VORN_INTERNAL_UNIQUE(prefix, id) VORN_INTERNAL_CONCAT(vorn_internal_##prefix##_, id)

// The options, evaluated where the option names are declared in block scope: they need no
// qualification and hide whatever else the including file can see under those names.
#define VORN_INTERNAL_OPTIONS(...)                                                                 \
  ([]() consteval {                                                                                \
    using ::vorn::runner::test_options::ignore;                                                    \
    using ::vorn::runner::test_options::should_panic;                                              \
    return ::vorn::internal::combine_options(__VA_ARGS__);                                         \
  }())

#define VORN_INTERNAL_CHECK_NAME(name)                                                             \
  static_assert(::vorn::internal::is_valid_test_name(name),                                        \
                "a test name is identifiers ([A-Za-z_][A-Za-z0-9_]*) separated by '::'")

// One pointer per declaration in the registry section: the section is an array of equal-sized
// entries between the linker's __start_/__stop_ symbols. GNU ld keeps a section that those symbols
// refer to under --gc-sections, lld and gold do not: `retain` keeps it for every linker.
#if defined(__has_cpp_attribute) && __has_cpp_attribute(gnu::retain)
#define VORN_INTERNAL_RETAINED gnu::retain,
#else
#define VORN_INTERNAL_RETAINED
#endif
#define VORN_INTERNAL_REGISTER(id)                                                                 \
  static const ::vorn::internal::TestRecord* const VORN_INTERNAL_UNIQUE(                           \
      entry, id)[[ gnu::used, VORN_INTERNAL_RETAINED gnu::section("vorn_test_registry") ]] =       \
      &VORN_INTERNAL_UNIQUE(record, id)

#define VORN_INTERNAL_TEST(id, name, ...)                                                          \
  VORN_INTERNAL_CHECK_NAME(name);                                                                  \
  static void VORN_INTERNAL_UNIQUE(body, id)();                                                    \
  static constexpr ::vorn::internal::TestRecord VORN_INTERNAL_UNIQUE(record, id) =                 \
      ::vorn::internal::test_record(name, VORN_INTERNAL_OPTIONS(__VA_ARGS__),                      \
                                    &::vorn::internal::run_test<&VORN_INTERNAL_UNIQUE(body, id)>,  \
                                    VORN_INTERNAL_CALL_SITE);                                      \
  VORN_INTERNAL_REGISTER(id);                                                                      \
  static void VORN_INTERNAL_UNIQUE(body, id)()

#define VORN_INTERNAL_BENCH(id, name, ...)                                                         \
  VORN_INTERNAL_CHECK_NAME(name);                                                                  \
  static void VORN_INTERNAL_UNIQUE(body, id)(::vorn::runner::BenchHandle&);                        \
  static constexpr ::vorn::internal::TestRecord VORN_INTERNAL_UNIQUE(record, id) =                 \
      ::vorn::internal::bench_record(                                                              \
          name, VORN_INTERNAL_OPTIONS(__VA_ARGS__),                                                \
          &::vorn::internal::run_bench<&VORN_INTERNAL_UNIQUE(body, id)>, VORN_INTERNAL_CALL_SITE); \
  VORN_INTERNAL_REGISTER(id);                                                                      \
  static void VORN_INTERNAL_UNIQUE(body, id)([[maybe_unused]] ::vorn::runner::BenchHandle & bench)

#define VORN_INTERNAL_TEST_TABLE(id, name, table, row, ...)                                        \
  VORN_INTERNAL_CHECK_NAME(name);                                                                  \
  static_assert(::vorn::internal::row_names_valid_when_constant<table>(),                          \
                "a row name is identifiers ([A-Za-z_][A-Za-z0-9_]*) separated by '::'");           \
  static void VORN_INTERNAL_UNIQUE(body, id)(const ::vorn::internal::TableRow<decltype(table)>&);  \
  static constexpr ::vorn::internal::TestRecord VORN_INTERNAL_UNIQUE(record, id) =                 \
      ::vorn::internal::rows_record(                                                               \
          name, VORN_INTERNAL_OPTIONS(__VA_ARGS__), &::vorn::internal::table_row_count<table>,     \
          &::vorn::internal::table_row_name<table>,                                                \
          &::vorn::internal::run_table_row<table, &VORN_INTERNAL_UNIQUE(body, id)>,                \
          VORN_INTERNAL_CALL_SITE, ::vorn::internal::kTableNameOffset);                            \
  VORN_INTERNAL_REGISTER(id);                                                                      \
  static void VORN_INTERNAL_UNIQUE(body, id)(                                                      \
      [[maybe_unused]] const ::vorn::internal::TableRow<decltype(table)>& row)

#define VORN_INTERNAL_UNPARENTHESIZE(...) __VA_ARGS__

// `types` is the list in parentheses; its spelling names the types that NamedType does not.
#define VORN_INTERNAL_TEST_TYPED(id, name, types, type, ...)                                       \
  VORN_INTERNAL_CHECK_NAME(name);                                                                  \
  template <class type> static void VORN_INTERNAL_UNIQUE(body, id)();                              \
  static constexpr auto VORN_INTERNAL_UNIQUE(rows, id) = ::vorn::internal::typed_test_rows(        \
      ::vorn::internal::TypeList<VORN_INTERNAL_UNPARENTHESIZE types>{}, #types);                   \
  static_assert(VORN_INTERNAL_UNIQUE(rows, id).size() > 0,                                         \
                "a typed test needs a list of types in parentheses: (A, B, ...)");                 \
  static_assert(::vorn::internal::spelled_type_names_valid(VORN_INTERNAL_UNIQUE(rows, id)),        \
                "a type of a typed test is named by its spelling only when that is a name, "       \
                "qualified or not (std::int8_t gives int8_t); name any other type with "           \
                "NamedType<\"name\", Type>");                                                      \
  static_assert(::vorn::internal::given_type_names_valid(VORN_INTERNAL_UNIQUE(rows, id)),          \
                "a name given with NamedType is identifiers ([A-Za-z_][A-Za-z0-9_]*) separated "   \
                "by '::'");                                                                        \
  static_assert(::vorn::internal::type_names_distinct(VORN_INTERNAL_UNIQUE(rows, id)),             \
                "two types of a typed test have the same name; give one of them another with "     \
                "NamedType<\"name\", Type>");                                                      \
  static constexpr auto VORN_INTERNAL_UNIQUE(run, id) = []<class vorn_internal_type>() {           \
    VORN_INTERNAL_UNIQUE(body, id)<vorn_internal_type>();                                          \
  };                                                                                               \
  static constexpr ::vorn::internal::TestRecord VORN_INTERNAL_UNIQUE(record, id) =                 \
      ::vorn::internal::rows_record(                                                               \
          name, VORN_INTERNAL_OPTIONS(__VA_ARGS__),                                                \
          &::vorn::internal::table_row_count<VORN_INTERNAL_UNIQUE(rows, id)>,                      \
          &::vorn::internal::table_row_name<VORN_INTERNAL_UNIQUE(rows, id)>,                       \
          &::vorn::internal::run_typed_row<                                                        \
              ::vorn::internal::TypeList<VORN_INTERNAL_UNPARENTHESIZE types>,                      \
              decltype(VORN_INTERNAL_UNIQUE(run, id))>,                                            \
          VORN_INTERNAL_CALL_SITE, ::vorn::internal::kTypedNameOffset);                            \
  VORN_INTERNAL_REGISTER(id);                                                                      \
  template <class type> static void VORN_INTERNAL_UNIQUE(body, id)()

// A test: `VORN_TEST("suite::name"[, options...]) { body }`.
#define VORN_TEST(...) VORN_INTERNAL_TEST(__COUNTER__, __VA_ARGS__)
// A benchmark; its body measures with `BenchHandle& bench`.
#define VORN_BENCH(...) VORN_INTERNAL_BENCH(__COUNTER__, __VA_ARGS__)
// One test per row of `table`; the body gets the row as `const Row& row` (the name given).
#define VORN_TEST_TABLE(name, table, row, ...)                                                     \
  VORN_INTERNAL_TEST_TABLE(__COUNTER__, name, table, row __VA_OPT__(, ) __VA_ARGS__)
// One test per type of `types`, a list in parentheses; the body is a template over the type,
// named `type` (the name given).
#define VORN_TEST_TYPED(name, types, type, ...)                                                    \
  VORN_INTERNAL_TEST_TYPED(__COUNTER__, name, types, type __VA_OPT__(, ) __VA_ARGS__)

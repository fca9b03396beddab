// Compiled, not run: with no case defined, every form of declaration must compile cleanly; with
// one REJECT_* case defined, the declaration must fail to compile with the message CTest expects.
#include "vorn/runner/registration.h"
#include "vorn/runner/test_macros.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

// The option names must not clash with what the including file sees, std::ignore included.
using namespace std;

namespace {

struct Row {
  std::string_view name;
  int value;
};
constexpr Row kRows[] = {{"first", 1}, {"nested::second", 2}};
const Row kRuntimeRows[] = {{"any name: checked at start", 1}};

VORN_TEST("suite::plain") {}
VORN_TEST("suite::options", should_panic("text"), ignore("reason")) {}
VORN_TEST("suite::bare_options", ignore(), should_panic()) {}
VORN_BENCH("suite::bench") {
  bench.bytes = 1;
}
VORN_BENCH("suite::ignored_bench", ignore()) {}
VORN_TEST_TABLE("suite::table", kRows, row) {
  (void)row.value;
}
VORN_TEST_TABLE("suite::runtime_table", kRuntimeRows, row, ignore()) {
  (void)row.value;
}

namespace codec {
struct Packed {};
} // namespace codec

VORN_TEST_TYPED("suite::typed", (int, std::int8_t, ::codec::Packed, std ::uint16_t), T) {
  (void)sizeof(T);
}
VORN_TEST_TYPED("suite::typed_options", (float), Real, should_panic("text"), ignore("reason")) {
  (void)Real{};
}
// A list kept in a macro is named by the macro's text.
#define INTEGERS (std::int8_t, std::int64_t)
VORN_TEST_TYPED("suite::typed_shared_list", INTEGERS, Integer) {
  (void)Integer{};
}
// Names given where the spelling is not a name; commas and brackets inside a type are its own.
VORN_TEST_TYPED("suite::named_types",
                (vorn::runner::NamedType<"vector_int", std::vector<int>>,
                 vorn::runner::NamedType<"nested::map", std::map<int, std::vector<int>>>,
                 vorn::runner::NamedType<"unsigned_int", unsigned int>, char),
                Container) {
  (void)sizeof(Container);
}

#if defined(REJECT_BAD_CHARACTER)
VORN_TEST("parser::rejects-empty") {}
#elif defined(REJECT_EMPTY_NAME)
VORN_TEST("") {}
#elif defined(REJECT_EMPTY_PIECE)
VORN_BENCH("copy::") {}
#elif defined(REJECT_LEADING_DIGIT)
VORN_TEST_TABLE("1port", kRows, row) {}
#elif defined(REJECT_BAD_ROW_NAME)
constexpr Row kBadRows[] = {{"fine", 1}, {"not fine", 2}};
VORN_TEST_TABLE("suite::bad_rows", kBadRows, row) {}
#elif defined(REJECT_OPTION_TWICE)
VORN_TEST("suite::twice", ignore(), ignore("again")) {}
#elif defined(REJECT_NOT_AN_OPTION)
VORN_TEST("suite::not_an_option", 42) {}
#elif defined(REJECT_TYPE_NOT_A_NAME)
VORN_TEST_TYPED("suite::typed", (int, unsigned int), T) {}
#elif defined(REJECT_TEMPLATE_TYPE_NOT_A_NAME)
VORN_TEST_TYPED("suite::typed", (std::vector<int>), T) {}
#elif defined(REJECT_BAD_GIVEN_TYPE_NAME)
VORN_TEST_TYPED("suite::typed", (vorn::runner::NamedType<"unsigned int", unsigned>), T) {}
#elif defined(REJECT_TYPE_NAMES_CLASH)
namespace other {
struct Packed {};
} // namespace other
VORN_TEST_TYPED("suite::typed", (codec::Packed, other::Packed), T) {}
#elif defined(REJECT_NO_TYPES)
VORN_TEST_TYPED("suite::typed", (), T) {}
#elif defined(REJECT_BAD_TYPED_NAME)
VORN_TEST_TYPED("suite::typed-test", (int), T) {}
#elif defined(REJECT_ENTRY_BY_HAND)
// An entry is made by a builder: its parts are not for a list to fill in.
const vorn::runner::TestEntry kByHand{{}, {}};
#endif

} // namespace

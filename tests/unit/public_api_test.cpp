// The public header as a C++20 user sees it: it compiles at that level, declares nothing that
// takes a name a user may own, and `using namespace vorn::runner` brings only public names. The
// runner runs these tests itself.
#include <vorn/runner.h>
#include <vorn/runner/registration.h>

#include <stdexcept>
#include <string>

// Names that a header of the runner must not take: a system header's `abi`, and the namespaces
// that libraries like to use for their helpers.
namespace abi {
constexpr int kOwner = 1;
}
namespace detail {
constexpr int kOwner = 2;
}
namespace internal {
constexpr int kOwner = 3;
}

namespace {

using namespace vorn::runner;

static_assert(__cplusplus == 202002L, "this file checks the public header as C++20");
static_assert(abi::kOwner + detail::kOwner + internal::kOwner == 6);

enum Plain { kFirst, kSecond };

std::string report_of(void (*body)()) {
  const CatchResult<void> result = catch_failure(body);
  return result.has_value() ? "<no failure>" : std::string(result.error().text());
}

TestOutcome checks_name_their_values() {
  check_eq(report_of([] { check_eq(1, 2); }),
            "assertion `left == right` failed\n  left: 1\n right: 2");
  check_eq(report_of([] { check_ne(kSecond, kSecond, "plain enum"); }),
            "assertion `left != right` failed: plain enum\n  left: 1\n right: 1");
  check_eq(report_of([] { check_lt(2.5, 0.125); }),
            "assertion `left < right` failed\n  left: 2.5\n right: 0.125");
  check_eq(report_of([] { check_eq(std::string("a"), std::string("b")); }),
            "assertion `left == right` failed\n  left: a\n right: b");
  check_eq(report_of([] { check_eq(true, false); }),
            "assertion `left == right` failed\n  left: true\n right: false");
  check_eq(report_of([] { check_lt(-1, 1u); }), "<no failure>");
  return {};
}

TestOutcome expecting_failures_and_exceptions() {
  check_eq(report_of([] { check_throws<FailureSignal>([] { check(false); }); }),
            "<no failure>");
  check_eq(report_of([] { check_throws<std::logic_error>([] { throw std::out_of_range("x"); }); }),
            "<no failure>");
  check_eq(report_of([] { check_throws<std::out_of_range>([] {}); }),
            "assertion failed: expected an exception of type `std::out_of_range`, but none was "
            "thrown");
  const CatchResult<int> value = catch_failure([] { return 7; });
  check(value.has_value());
  check_eq(*value, 7);
  return {};
}

TestOutcome outcomes_and_entries() {
  check(status_to_outcome(0).has_value());
  check(!TestOutcome::failure("no").has_value());
  constexpr TestEntry kEntry = test_case("api::entry", [] { return TestOutcome(); });
  check_eq(label_text(kEntry.descriptor.test_name), "api::entry");
  // A name made at run time is owned by the entry.
  const TestEntry owned = test_case(std::string("api::") + "owned", [] { return TestOutcome(); });
  check(!owned.descriptor.test_name.text.is_fixed());
  check_eq(label_text(owned.descriptor.test_name), "api::owned");
  return {};
}

constexpr TestEntry kTests[] = {
    test_case("public_api::checks_name_their_values", checks_name_their_values),
    test_case("public_api::expecting_failures_and_exceptions", expecting_failures_and_exceptions),
    test_case("public_api::outcomes_and_entries", outcomes_and_entries),
};

} // namespace

int main() {
  runner_main(kTests);
}

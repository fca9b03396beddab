// The public header as a C++20 user sees it: it compiles at that level, declares nothing that
// takes a name a user may own, and `using namespace vorn::runner` brings only public names. The
// runner runs these tests itself.
#include <vorn/runner.h>
#include <vorn/runner/registration.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

struct Celsius {
  int degrees;
  bool operator==(const Celsius&) const = default;
};

} // namespace

// A user's text for a type, in every translation unit that sees the type.
template <> struct vorn::runner::ValueText<Celsius> {
  static std::string text(const Celsius& value) { return std::to_string(value.degrees) + " C"; }
};

namespace {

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
           "assertion `left == right` failed\n  left: \"a\"\n right: \"b\"");
  check_eq(report_of([] { check_eq(true, false); }),
           "assertion `left == right` failed\n  left: true\n right: false");
  check_eq(report_of([] { check_lt(-1, 1u); }), "<no failure>");
  return {};
}

// Each kind of value as a C++20 user's check shows it, compiled with warnings as errors.
TestOutcome checks_write_every_kind_of_value() {
  struct Case {
    void (*body)();
    std::string_view shown;
  };
  static const char* const kNull = nullptr;
  static const Case kCases[] = {
      {[] {
         check_eq(std::map<std::string, int>{{"a", 1}}, std::map<std::string, int>{});
       },
       "  left: {{\"a\", 1}}\n right: {}"},
      {[] { check_eq(std::optional<int>(), std::optional<int>(3)); }, "  left: nullopt\n right: 3"},
      {[] { check_eq(kNull, ""); }, "  left: nullptr\n right: \"\""},
      {[] { check_eq(kNull, std::string_view("x")); }, "  left: nullptr\n right: \"x\""},
      {[] { check_eq(std::string_view("a\nb"), "\x80"); },
       "  left: \"a\\nb\"\n right: \"\\x80\"\n  diff: - left, + right\n  - a\n  - b\n  + \\x80"},
      {[] { check_eq(std::uint8_t{65}, std::int8_t{0}); }, "  left: 65 ('A')\n right: 0"},
      {[] { check_eq(std::byte{0x41}, std::byte{0}); }, "  left: 0x41\n right: 0x00"},
      {[] { check_eq(U'\u00e9', U'A'); }, "  left: 233 (U+00E9)\n right: 65 (U+0041)"},
      {[] { check_eq(0.1, 0.1f); }, "  left: 0.1\n right: 0.10000000149011612"},
      {[] { check_eq(0.1f + 0.2f, 0.3); }, "  left: 0.30000001192092896\n right: 0.3"},
      {[] { check_ne(static_cast<const int*>(nullptr), nullptr); },
       "  left: nullptr\n right: nullptr"},
      {[] { check_eq(Celsius{21}, Celsius{-4}); }, "  left: 21 C\n right: -4 C"},
      {[] { check_lt(static_cast<signed char>(-1), 1u); }, "<no failure>"},
      {[] { check_ge(L'a', 98ull); }, "  left: 97 (U+0061)\n right: 98"},
      {[] { check(std::optional<int>()); }, "assertion failed"},
      {[] { check(std::optional<int>(0), "engaged"); }, "<no failure>"},
  };
  for (const Case& test_case : kCases) {
    const std::string report = report_of(test_case.body);
    const std::string_view shown = test_case.shown;
    const bool whole = shown == "<no failure>" || shown == "assertion failed";
    check(whole ? report == shown : report.ends_with(shown), report);
  }
  return {};
}

TestOutcome expecting_failures_and_exceptions() {
  check_eq(report_of([] { check_throws<FailureSignal>([] { check(false); }); }), "<no failure>");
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
  check(!TestOutcome::failure("no").has_value());
  constexpr TestEntry kEntry = test_case("api::entry", [] { return TestOutcome(); });
  check_eq(label_text(kEntry.descriptor.test_name), "api::entry");
  // A name made at run time is owned by the entry.
  const TestEntry owned = test_case(std::string("api::") + "owned", [] { return TestOutcome(); });
  check(!owned.descriptor.test_name.text.is_fixed());
  check_eq(label_text(owned.descriptor.test_name), "api::owned");
  return {};
}

// Text handed over at run time outlives the caller's: a payload, a test name, an expected failure
// text and an ignore reason are copies (AddressSanitizer sees any read of the freed originals).
TestOutcome texts_given_at_run_time_are_copied() {
  const auto raised_with = [](auto make_argument) {
    const std::string text(40, 'p');
    return catch_failure([&] { raise_failure(make_argument(text)); });
  };
  const CatchResult<void> from_view =
      raised_with([](const std::string& text) { return std::string_view(text); });
  const CatchResult<void> from_c_string =
      raised_with([](const std::string& text) { return text.c_str(); });
  check_eq(from_view.error().text(), std::string(40, 'p'));
  check_eq(from_c_string.error().text(), std::string(40, 'p'));

  std::vector<TestEntry> entries;
  for (int index = 0; index < 3; ++index) {
    const std::string name = "api::a_name_made_at_run_time_" + std::to_string(index);
    const std::string text = "an expected failure text " + std::to_string(index);
    const std::string reason = "an ignore reason given at run time " + std::to_string(index);
    entries.push_back(test_case(name.c_str(), [] { return TestOutcome(); })
                          .should_panic(std::string_view(text))
                          .ignore(reason.c_str()));
  }
  for (int index = 0; index < 3; ++index) {
    const auto& descriptor = entries[static_cast<std::size_t>(index)].descriptor;
    check_eq(label_text(descriptor.test_name),
             "api::a_name_made_at_run_time_" + std::to_string(index));
    check_eq(descriptor.panic_expectation.message.view(),
             "an expected failure text " + std::to_string(index));
    check_eq(descriptor.ignore_reason->view(),
             "an ignore reason given at run time " + std::to_string(index));
  }

  const StoredText copied = [] {
    const std::string text(40, 't');
    return StoredText(text.c_str());
  }();
  check(!copied.is_fixed());
  check_eq(copied.view(), std::string(40, 't'));
  // Text of a constant-initialised list stays a view of the literal.
  static constexpr TestEntry kListed = test_case("api::listed", [] { return TestOutcome(); });
  check(kListed.descriptor.test_name.text.is_fixed());
  return {};
}

// Reported as ignored: the reason, made at run time, is copied before the skip unwinds it away.
TestOutcome skips_at_run_time() {
  const std::string reason = std::string("a reason given at run time, ") + std::string(40, 's');
  skip(reason);
}

// A context scope, with a literal, an lvalue held by reference and an rvalue moved in, compiles
// as C++20 and leaves a passing check alone.
TestOutcome checks_in_a_context() {
  const int row = 3;
  const auto scope = context("row ", row, ": ", std::string("name"));
  check_eq(row, 3);
  return {};
}

constexpr TestEntry kTests[] = {
    test_case("public_api::checks_in_a_context", checks_in_a_context),
    test_case("public_api::checks_name_their_values", checks_name_their_values),
    test_case("public_api::checks_write_every_kind_of_value", checks_write_every_kind_of_value),
    test_case("public_api::expecting_failures_and_exceptions", expecting_failures_and_exceptions),
    test_case("public_api::outcomes_and_entries", outcomes_and_entries),
    test_case("public_api::skips_at_run_time", skips_at_run_time),
    test_case("public_api::texts_given_at_run_time_are_copied", texts_given_at_run_time_are_copied),
};

} // namespace

int main() {
  runner_main(kTests);
}

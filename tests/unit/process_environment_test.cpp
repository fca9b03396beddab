/*
 * Checks that environment values are read from a snapshot, not from the live environment, and
 * which bytes come through when it is taken. Environment and snapshot belong to the whole process,
 * so the fixture records the table's variables before each test and puts them back afterwards. The
 * tests set variables, call retake_environment_snapshot, then read with environment_value; without
 * the retake they would see the earlier values.
 */
#include "vorn/runner/process/environment_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner {
namespace {

// Every variable of the table as the test found it, put back (and the snapshot retaken) after.
class EnvironmentSnapshot : public ::testing::Test {
protected:
  void SetUp() override {
    for (const EnvironmentVariableRow& row : kEnvironmentVariableRows) {
      const char* value = std::getenv(row.name);
      // An unset variable is kept as nullopt and an empty one as an empty string, so that TearDown
      // can tell the two apart. The text is copied because a later setenv may invalidate the
      // pointer from getenv.
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t index = 0; index < saved_.size(); ++index) {
      const char* name = kEnvironmentVariableRows[index].name;
      if (saved_[index]) {
        ::setenv(name, saved_[index]->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    retake_environment_snapshot();
  }

private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(EnvironmentSnapshot, ValuesThatAreNotUtf8AreUnsetExceptWhereBytesAreKept) {
  // Paths and the few values compared byte for byte keep their bytes; every other value is text.
  const std::set<EnvironmentVariable> kept_as_bytes = {
      EnvironmentVariable::Backtrace, EnvironmentVariable::Terminfo, EnvironmentVariable::Home,
      EnvironmentVariable::MsysConsole, EnvironmentVariable::TemporaryDirectory};
  std::set<std::string_view> names;
  // The byte 0xff cannot occur in UTF-8, so this one value separates the variables kept as bytes
  // from those read as text.
  for (const EnvironmentVariableRow& row : kEnvironmentVariableRows) {
    names.insert(row.name);
    ::setenv(row.name, "\xff", 1);
  }
  EXPECT_EQ(names.size(), kEnvironmentVariableCount) << "a name is given to two variables";
  retake_environment_snapshot();
  for (const EnvironmentVariableRow& row : kEnvironmentVariableRows) {
    const std::optional<std::string>& value = environment_value(row.variable);
    if (kept_as_bytes.contains(row.variable)) {
      EXPECT_EQ(value, "\xff") << row.name;
    } else {
      EXPECT_EQ(value, std::nullopt) << row.name;
    }
  }

  // A well-formed two-byte sequence must come through for both kinds of variable, which shows that
  // the nullopt above came from the encoding.
  for (const EnvironmentVariableRow& row : kEnvironmentVariableRows) {
    ::setenv(row.name, "\xc3\xa9", 1);
  }
  retake_environment_snapshot();
  for (const EnvironmentVariableRow& row : kEnvironmentVariableRows) {
    EXPECT_EQ(environment_value(row.variable), "\xc3\xa9") << row.name;
  }
}

TEST_F(EnvironmentSnapshot, ChangesToTheEnvironmentShowOnlyWhenRetaken) {
  const EnvironmentVariable variable = EnvironmentVariable::FinishLimit;
  ::setenv(variable_name(variable), "1", 1);
  retake_environment_snapshot();
  ::setenv(variable_name(variable), "2", 1);
  EXPECT_EQ(environment_value(variable), "1");
  retake_environment_snapshot();
  EXPECT_EQ(environment_value(variable), "2");
  ::unsetenv(variable_name(variable));
  // Unsetting is held back like a new value: 2 stays until the next retake.
  EXPECT_EQ(environment_value(variable), "2");
  retake_environment_snapshot();
  EXPECT_EQ(environment_value(variable), std::nullopt);
  // Empty is a value, not unset: the readers decide what an empty value means.
  ::setenv(variable_name(variable), "", 1);
  retake_environment_snapshot();
  EXPECT_EQ(environment_value(variable), "");
}

} // namespace
} // namespace vorn::runner

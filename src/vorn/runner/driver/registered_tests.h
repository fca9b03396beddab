#pragma once

#include "vorn/runner/records/test_entry_parts.h"
#include "vorn/runner/test_macros.h"

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vorn::runner {

// The tests declared with VORN_TEST, VORN_BENCH, VORN_TEST_TABLE and VORN_TEST_TYPED in this
// executable, read from the registry section: ordered by name, a table's rows in table order at
// the table's place (a typed test is a table whose rows are its types). An error line (ending in
// a newline) when there are none, when a row's name is not valid, or when a name is registered
// twice.
[[nodiscard]] std::expected<std::vector<TestEntry>, std::string> registered_tests();

// The same for a given set of records, in any order (registered_tests() over the section).
[[nodiscard]] std::expected<std::vector<TestEntry>, std::string>
entries_of_records(std::span<const internal::TestRecord* const> records);

} // namespace vorn::runner

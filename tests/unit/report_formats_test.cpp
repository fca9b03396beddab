/*
 * Checks the table of report formats and the lookups over it: rows must be complete and found
 * again by name, unknown names must give fixed answers, and joined name lists must keep the
 * table's order.
 */
#include "vorn/runner/report/report_formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using vorn::runner::find_report_format;
using vorn::runner::joined_format_names;
using vorn::runner::report_format_named;
using vorn::runner::report_formats;
using vorn::runner::ReportFormatSpec;

TEST(ReportFormats, EveryRowHasAUniqueNameAHelpLineAndBothWriters) {
  std::set<std::string, std::less<>> names;
  for (const ReportFormatSpec& format : report_formats()) {
    EXPECT_TRUE(names.insert(std::string(format.name)).second) << format.name;
    EXPECT_FALSE(format.help.empty()) << format.name;
    EXPECT_NE(format.make_run_writer, nullptr) << format.name;
    EXPECT_NE(format.make_listing_writer, nullptr) << format.name;
    // Compares addresses, so the lookup must return the table's own row and not a copy of it.
    EXPECT_EQ(find_report_format(format.name), &format);
  }
}

TEST(ReportFormats, ThePlainConsoleFormatsComeFirstAndTheStructuredOnesAreGated) {
  ASSERT_EQ(report_formats().size(), 4u);
  EXPECT_EQ(report_formats().front().name, "pretty");
  for (const ReportFormatSpec& format : report_formats()) {
    const bool console = format.name == "pretty" || format.name == "terse";
    EXPECT_EQ(format.gated, !console) << format.name;
    EXPECT_EQ(format.reads_outputs_from_tally, console) << format.name;
  }
}

TEST(ReportFormats, LookUpByNameAndJoinedNames) {
  EXPECT_EQ(find_report_format("xml"), nullptr);
  // Matching heeds case, so only "pretty" would be found.
  EXPECT_EQ(find_report_format("Pretty"), nullptr);
  EXPECT_EQ(find_report_format(""), nullptr);
  // Where find_report_format gives null, report_format_named falls back to the first row, so the
  // table's order also decides the default.
  EXPECT_EQ(&report_format_named("xml"), &report_formats().front());
  EXPECT_EQ(report_format_named("junit").name, "junit");
  EXPECT_EQ(joined_format_names(", ", " or "), "pretty, terse, json or junit");
  EXPECT_EQ(joined_format_names("|", "|"), "pretty|terse|json|junit");
}

} // namespace

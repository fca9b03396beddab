/*
 * Pins the exact bytes that the structured report writers and their text helpers produce. The
 * writer tests feed run events to a JsonWriter or JunitWriter, mostly through the finish helper,
 * and compare the whole text an OutputFile collected. JSON records come out as events happen,
 * while the JUnit writer holds its results until the run ends, because the suite's counts stand
 * ahead of the test cases. Other tests cover escaping, CDATA wrapping and name splitting, and
 * check that outputs written in pieces match the same bytes handled whole.
 */
#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/json_escape.h"
#include "vorn/runner/report/json_writer.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/report/output_pieces.h"
#include "vorn/runner/report/utf8_repair.h"
#include "vorn/runner/report/xml_escape.h"

#include "report_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn::runner {
namespace {

using namespace std::chrono_literals;
using testing::finish;
using testing::make_bench;
using testing::make_ignored;
using testing::make_test;
using testing::OutputFile;

constexpr const char* kName = "tests::amp_block_layouts_are_bijections";
// Stops inside the failures attribute so that a test can append its own counts. The errors count
// is fixed at 0 here, so a document with errors has to spell out its head.
constexpr const char* kSuiteHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>"
                                   "<testsuite name=\"test\" package=\"test\" id=\"0\" "
                                   "errors=\"0\" failures=\"";
constexpr const char* kSuiteTail = "<system-out/><system-err/></testsuite></testsuites>\n";

TEST(EscapeJsonText, EscapesControlsQuotesBackslashAndDelete) {
  // The length is given because the text starts with a NUL, where a plain C string would end and
  // leave nothing to escape.
  EXPECT_EQ(escape_json_text(std::string("\0\x01\x07\b\t\n\x0B\f\r\x0E\x1F", 11)),
            "\\u0000\\u0001\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u001f");
  // DEL is escaped although JSON allows it raw, while the slash and the two UTF-8 bytes of the
  // accented letter pass through unchanged.
  EXPECT_EQ(escape_json_text("say \"hi\" \\ / \x7F caf\xC3\xA9"),
            "say \\\"hi\\\" \\\\ / \\u007f caf\xC3\xA9");
  EXPECT_EQ(escape_json_text(""), "");
}

TEST(JsonWriter, EmptyRunAndShuffleSeed) {
  OutputFile out;
  JsonWriter writer(out.plain_sink());
  RunTally tally;
  // Two starts in a row show both forms of the record: without a seed the shuffle_seed key is left
  // out, not written as null.
  ASSERT_TRUE(writer.on_run_start(0, std::nullopt));
  ASSERT_TRUE(writer.on_run_start(3, 42));
  // With suite_time set the closing record gains exec_time in seconds, here 1.5.
  // RecordsOfEachVerdict leaves it unset and expects no such key.
  tally.suite_time = 1'500'000'000ns;
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 }\n"
                        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, "
                        "\"shuffle_seed\": 42 }\n"
                        "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, "
                        "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, "
                        "\"exec_time\": 1.5 }\n");
}

TEST(JsonWriter, RecordsOfEachVerdict) {
  OutputFile out;
  JsonWriter writer(out.plain_sink());
  // The counts are not set by hand, so the closing record shows what the finish calls added up: 2
  // passed, 3 failed (the timed-out test among them), 2 ignored and 2 measured.
  RunTally tally;
  const TestDescriptor test = make_test(kName);
  ASSERT_TRUE(writer.on_test_start(test));
  ASSERT_TRUE(writer.on_timeout(test));
  // Output of a passing test is left out unless show_success_output is set, so this record has no
  // stdout key.
  ASSERT_TRUE(finish(writer, tally, test, verdict::Ok{}, "hidden\n"));
  // Small times are written in plain decimals with no exponent: 12 ns becomes 0.000000012.
  ASSERT_TRUE(finish(writer, tally, test, verdict::Ok{}, "", 12ns));
  // The byte 0xFF can't occur in UTF-8, so it comes back as U+FFFD, the bytes EF BF BD.
  ASSERT_TRUE(finish(writer, tally, test, verdict::Failed{}, "boom\n\xFF"));
  // Empty output adds no stdout key, and a whole number of seconds is written without a decimal
  // point.
  ASSERT_TRUE(finish(writer, tally, test, verdict::FailedWithMessage{"say \"no\"\nnow"}, "", 2s));
  ASSERT_TRUE(finish(writer, tally, make_ignored("ign", "slow \"x\""), verdict::Ignored{}));
  // Unlike a passing test, an ignored one has its output written without any request. With no
  // ignore reason the message key is absent.
  ASSERT_TRUE(finish(writer, tally, make_ignored("ign", std::nullopt), verdict::Ignored{}, "o"));
  // A timeout is reported as a failed event and told apart by its reason key. 1'234'567 ns is
  // 0.001234567 s.
  ASSERT_TRUE(finish(writer, tally, test, verdict::TimedOut{}, "late\n", 1'234'567ns));
  // The deviation is the third argument less the second: 3.25 - 1 = 2.25 here, and 1012000 -
  // 1000000 = 12000 in the next call. A last argument of 0 leaves out mib_per_second.
  ASSERT_TRUE(
      finish(writer, tally, make_test("b"), verdict::Bench{make_bench(1.5, 1, 3.25, 9, 0)}));
  // The output passed with a benchmark is dropped, so its record has no stdout key.
  ASSERT_TRUE(finish(writer, tally, make_test("b"),
                     verdict::Bench{make_bench(1234567, 1000000, 1012000, 9, 77)}, "not shown"));
  ASSERT_TRUE(writer.on_run_finish(tally));
  const std::string name = std::string("\"name\": \"") + kName + "\"";
  EXPECT_EQ(out.text(),
            "{ \"type\": \"test\", \"event\": \"started\", " + name + " }\n" +
                "{ \"type\": \"test\", \"event\": \"timeout\", " + name + " }\n" +
                "{ \"type\": \"test\", " + name + ", \"event\": \"ok\" }\n" +
                "{ \"type\": \"test\", " + name + ", \"event\": \"ok\", " +
                "\"exec_time\": 0.000000012 }\n" + "{ \"type\": \"test\", " + name +
                ", \"event\": \"failed\", \"stdout\": \"boom\\n\xEF\xBF\xBD\" }\n" +
                "{ \"type\": \"test\", " + name + ", \"event\": \"failed\", \"exec_time\": 2, " +
                "\"message\": \"say \\\"no\\\"\\nnow\" }\n" +
                "{ \"type\": \"test\", \"name\": \"ign\", \"event\": \"ignored\", " +
                "\"message\": \"slow \\\"x\\\"\" }\n" +
                "{ \"type\": \"test\", \"name\": \"ign\", \"event\": \"ignored\", " +
                "\"stdout\": \"o\" }\n" + "{ \"type\": \"test\", " + name +
                ", \"event\": \"failed\", \"exec_time\": 0.001234567, \"stdout\": \"late\\n\", " +
                "\"reason\": \"time limit exceeded\" }\n" +
                "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1.5, \"deviation\": 2.25 }\n" +
                "{ \"type\": \"bench\", \"name\": \"b\", \"median\": 1234567, " +
                "\"deviation\": 12000, \"mib_per_second\": 77 }\n" +
                "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 2, \"failed\": 3, " +
                "\"ignored\": 2, \"measured\": 2, \"filtered_out\": 0 }\n");
}

TEST(JsonWriter, SuccessOutputShownOnRequest) {
  OutputFile out;
  JsonWriter writer(out.plain_sink());
  RunTally tally;
  // The switch travels in the tally handed over with the result, not in the writer, whose
  // constructor takes only the sink.
  tally.show_success_output = true;
  ASSERT_TRUE(finish(writer, tally, make_test("t"), verdict::Ok{}, "hi\n"));
  EXPECT_EQ(out.text(),
            "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\", \"stdout\": \"hi\\n\" }\n");
}

TEST(JsonWriter, Listing) {
  OutputFile out;
  JsonWriter writer(out.plain_sink());
  TestDescriptor test = make_test(kName);
  test.source_path = "crates/vorn-runtime/src/bin/vorn-gemm-e2e/main.cpp";
  test.first_line = test.last_line = 490;
  test.first_column = 8;
  test.last_column = 40;
  ASSERT_TRUE(writer.on_discovery_start());
  ASSERT_TRUE(writer.on_test_discovered(test, "test"));
  // A test with no source position still gets every location key, with an empty path and zeros, so
  // discovered records share one shape. The type is the string passed in.
  ASSERT_TRUE(writer.on_test_discovered(make_ignored("b\\x", "why\n"), "benchmark"));
  // The total is tests plus benchmarks, 1 + 1 = 2. The ignored count is reported beside it and not
  // added.
  ASSERT_TRUE(writer.on_discovery_finish({1, 1, 1}));
  EXPECT_EQ(out.text(),
            std::string("{ \"type\": \"suite\", \"event\": \"discovery\" }\n") +
                "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + kName +
                "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
                "\"crates/vorn-runtime/src/bin/vorn-gemm-e2e/main.cpp\", \"start_line\": 490, "
                "\"start_col\": 8, \"end_line\": 490, \"end_col\": 40 }\n"
                "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"b\\\\x\", "
                "\"ignore\": true, \"ignore_message\": \"why\\n\", \"source_path\": \"\", "
                "\"start_line\": 0, \"start_col\": 0, \"end_line\": 0, \"end_col\": 0 }\n"
                "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, "
                "\"benchmarks\": 1, \"total\": 2, \"ignored\": 1 }\n");
}

// JSON has no NaN or infinity: such a number is written as null, and the record stays JSON.
TEST(JsonWriter, NumbersThatAreNotFiniteAreNull) {
  OutputFile out;
  JsonWriter writer(out.plain_sink());
  RunTally tally;
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The two numbers are judged apart: the median is NaN and becomes null, but the deviation is
  // still 3 - 1 = 2.
  ASSERT_TRUE(finish(writer, tally, make_test("b"), verdict::Bench{make_bench(nan, 1, 3, 9, 0)}));
  // Here the deviation overflows too: infinity - 1 is infinity, so both fields are null.
  ASSERT_TRUE(finish(writer, tally, make_test("b"),
                     verdict::Bench{make_bench(-infinity, 1, infinity, 9, 0)}));
  EXPECT_EQ(out.text(),
            "{ \"type\": \"bench\", \"name\": \"b\", \"median\": null, \"deviation\": 2 }\n"
            "{ \"type\": \"bench\", \"name\": \"b\", \"median\": null, \"deviation\": null }\n");
}

TEST(WrapCdata, SplitsSectionsAsDocumented) {
  const struct {
    std::string text;
    std::string wrapped;
  } cases[] = {
      {"", "<![CDATA[]]>"},
      {"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"ok\n", "<![CDATA[ok]]>&#xA;<![CDATA[]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"\n\n\n", "<![CDATA[]]>&#xA;&#xA;&#xA;<![CDATA[]]>"},
      {"]]>\n<?\n", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>&#xA;<![CDATA[]]>"},
      // The output's own text that looks like a section opener is kept.
      {"keep <![CDATA[\nnext", "<![CDATA[keep <![CDATA[]]>&#xA;<![CDATA[next]]>"},
      {"cr\r\n", "<![CDATA[cr\r]]>&#xA;<![CDATA[]]>"},
      {"\x1b[31mred\x1b[m\x7F", "<![CDATA[#x1B[31mred#x1B[m\x7F]]>"},
      {std::string("\0\x08\x0B\x0C\x1F\t", 6), "<![CDATA[#x00#x08#x0B#x0C#x1F\t]]>"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "<![CDATA[#xFFFE#xFFFF\xEF\xBF\xBD]]>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_cdata(c.text), c.wrapped);
  }
}

// With "ab\n\ncd" and limit 3 the limit falls between two line feeds, so the cut moves back to 2.
// If there is no safe place to move back to, it moves forward and takes the byte that ends the run
// as well: five line feeds and "a" give 6, six "]" and "x" give 7. A text that is one single run
// is taken whole.
TEST(CdataSafeSplit, CutsAtTheLastSafePlaceOrJustAfterALongRun) {
  const struct {
    std::string text;
    std::size_t limit;
    std::size_t cut;
  } cases[] = {
      {"abc", 8, 3},                // within the limit: the whole text
      {"abcdef", 4, 4},             // at the limit
      {"ab\n\ncd", 3, 2},           // never inside a line-feed run
      {"ab]]>cd", 4, 2},            // nor inside "]]>"
      {"ab<?cd", 3, 2},             // nor inside "<?"
      {"a\xE2\x82\xAC", 2, 1},      // nor inside a UTF-8 sequence
      {"\n\n\n\n\nab", 2, 6},       // a run longer than the limit: just after it
      {"]]]]]]x]]]", 3, 7},         // the same for "]"
      {std::string(9, '\n'), 4, 9}, // no safe place at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::size_t cut = cdata_safe_split(c.text, c.limit);
    EXPECT_EQ(cut, c.cut);
    // The property that makes a cut safe: escaping the two sides apart gives the same bytes as
    // escaping the whole. A cut between two line feeds would break it, since the first side ends
    // by opening a section and the second closes it at once, leaving an empty section that the
    // whole does not have.
    std::string pieces;
    append_cdata_body(pieces, c.text.substr(0, cut));
    append_cdata_body(pieces, c.text.substr(cut));
    std::string whole;
    append_cdata_body(whole, c.text);
    EXPECT_EQ(pieces, whole);
  }
}

TEST(EscapeXmlAttribute, ReferencesAndForbiddenCharacters) {
  // Inside double quotes ">" and "'" need no escape and stay as they are. The line feed is written
  // as a reference because XML parsers turn a raw one in an attribute into a space.
  EXPECT_EQ(escape_xml_attribute("a&b<c>\"d\"\ne'\t\r"),
            "a&#x26;b&#x3C;c>&#x22;d&#x22;&#xA;e'\t\r");
  EXPECT_EQ(escape_xml_attribute("\x1b[1m\xEF\xBF\xBF"), "#x1B[1m#xFFFF");
}

// Unit tests split at the last "::", with separators matched from the left without overlap, so
// "a:::b" gives "a" and ":b". Doc tests split at the first " - " and both halves lose surrounding
// whitespace, Unicode spaces included. Without a separator both kinds use the class "tests".
// Integration and unknown tests get a fixed class and keep the full name, even when it contains
// "::".
TEST(SplitClassName, ByKind) {
  const struct {
    std::string name;
    TestKind kind;
    std::string class_name;
    std::string test_name;
  } cases[] = {
      {"a::b::c", TestKind::UnitTest, "a::b", "c"},
      {"alone", TestKind::UnitTest, "tests", "alone"},
      {"a:::b", TestKind::UnitTest, "a", ":b"},
      {"::x", TestKind::UnitTest, "", "x"},
      {"suite::x", TestKind::IntegrationTest, "integration", "suite::x"},
      {" src/lib.rs - item (line 3)\xE2\x80\x83", TestKind::DocTest, "src/lib.rs", "item (line 3)"},
      {"\xC2\xA0no separator ", TestKind::DocTest, "tests", "no separator"},
      {"a - b - c", TestKind::DocTest, "a", "b - c"},
      {"src/lib.rs\t - \titem (line 7)", TestKind::DocTest, "src/lib.rs", "item (line 7)"},
      {kName, TestKind::Unknown, "unknown", kName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_class_name(make_test(c.name, c.kind)),
              std::make_pair(c.class_name, c.test_name))
        << c.name;
  }
}

TEST(JunitWriter, EmptyRun) {
  OutputFile out;
  JunitWriter writer(out.plain_sink());
  // Only the XML declaration can be written now, as the suite element needs the final counts. The
  // shuffle seed has no place in the document.
  ASSERT_TRUE(writer.on_run_start(0, 7));
  EXPECT_EQ(out.text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  RunTally tally;
  // Neither the filtered count nor the suite time shows up in the expected text.
  tally.filtered_out = 4;
  tally.suite_time = 1s;
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), std::string(kSuiteHead) + "0\" tests=\"0\" skipped=\"0\" >" + kSuiteTail);
}

TEST(JunitWriter, TestCasesOfEachVerdict) {
  OutputFile out;
  JunitWriter writer(out.plain_sink());
  RunTally tally;
  // The tests attribute is taken from this total, not from the results: it reads 9 although eight
  // results follow.
  tally.total = 9;
  const TestDescriptor test = make_test(kName);
  ASSERT_TRUE(writer.on_run_start(9, std::nullopt));
  // Neither the start nor the timeout notice leaves an element behind; a test case comes only from
  // a result.
  ASSERT_TRUE(writer.on_test_start(test));
  ASSERT_TRUE(writer.on_timeout(test));
  ASSERT_TRUE(finish(writer, tally, test, verdict::Ok{}, "hidden"));
  ASSERT_TRUE(finish(writer, tally, make_test("a::b", TestKind::UnitTest), verdict::Ok{}, "",
                     1'500'000'000ns));
  ASSERT_TRUE(finish(writer, tally, test, verdict::Failed{}, "boom\n"));
  // Without output the system-out element is left out, but the failure element remains.
  ASSERT_TRUE(finish(writer, tally, test, verdict::Failed{}, ""));
  // The message goes into an attribute and the output into CDATA, so each is escaped by different
  // rules: the line feed in the message becomes &#xA;, and "]]>" in the output is split over two
  // sections.
  ASSERT_TRUE(finish(writer, tally, test, verdict::FailedWithMessage{"a \"q\"\nb & <c>"}, "x]]>"));
  // An ignored test only raises the skipped count; no test case is written for it and its reason
  // is not shown.
  ASSERT_TRUE(finish(writer, tally, make_ignored("ign", "slow"), verdict::Ignored{}));
  // A timeout counts as a failure, which makes four, and has its own type. Its output is not
  // written, unlike that of the failed tests above.
  ASSERT_TRUE(finish(writer, tally, test, verdict::TimedOut{}, "late\n", 2s));
  // Benchmarks get "benchmark::" in front of their class, and the fourth argument of make_bench,
  // 1234.5, is used as the time.
  ASSERT_TRUE(finish(writer, tally, make_test("m::speed", TestKind::UnitTest),
                     verdict::Bench{make_bench(5, 1, 9, 1234.5, 0)}));
  EXPECT_EQ(out.text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"); // nothing until the end
  ASSERT_TRUE(writer.on_run_finish(tally));
  const std::string head = std::string("<testcase classname=\"unknown\" name=\"") + kName + "\"";
  EXPECT_EQ(out.text(),
            std::string(kSuiteHead) + "4\" tests=\"9\" skipped=\"1\" >" + head + " time=\"0\"/>" +
                "<testcase classname=\"a\" name=\"b\" time=\"1.5\"/>" + head + " time=\"0\">" +
                "<failure type=\"assert\"/><system-out><![CDATA[boom]]>&#xA;<![CDATA[]]>" +
                "</system-out></testcase>" + head + " time=\"0\"><failure type=\"assert\"/>" +
                "</testcase>" + head + " time=\"0\"><failure message=\"a &#x22;q&#x22;&#xA;b " +
                "&#x26; &#x3C;c>\" type=\"assert\"/><system-out><![CDATA[x]]]]><![CDATA[>]]>" +
                "</system-out></testcase>" + head + " time=\"2\"><failure type=\"timeout\"/>" +
                "</testcase><testcase classname=\"benchmark::m\" name=\"speed\" " +
                "time=\"1234.5\" />" + kSuiteTail);
}

TEST(JunitWriter, SuccessOutputShownOnRequest) {
  OutputFile out;
  JunitWriter writer(out.plain_sink());
  RunTally tally;
  tally.show_success_output = true;
  tally.total = 2;
  ASSERT_TRUE(writer.on_run_start(2, std::nullopt));
  ASSERT_TRUE(finish(writer, tally, make_test("t"), verdict::Ok{}, "hi\n"));
  // The request to show output does not produce an empty system-out element: the test case stays
  // self-closing.
  ASSERT_TRUE(finish(writer, tally, make_test("e"), verdict::Ok{}, ""));
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), std::string(kSuiteHead) + "0\" tests=\"2\" skipped=\"0\" >" +
                            "<testcase classname=\"unknown\" name=\"t\" time=\"0\">" +
                            "<system-out><![CDATA[hi]]>&#xA;<![CDATA[]]></system-out>" +
                            "</testcase><testcase classname=\"unknown\" name=\"e\" time=\"0\"/>" +
                            kSuiteTail);
}

// A run ended by a signal: what finished, then each running test as an error; the counts are of
// what the document holds, not of the tests that never started.
TEST(JunitWriter, InterruptedRunEndsTheDocumentWithTheRunningTests) {
  OutputFile out;
  JunitWriter writer(out.plain_sink());
  RunTally tally;
  // Five tests were planned, but the document must say 3: one finished and two still running. The
  // two running ones make up the errors count.
  tally.total = 5;
  ASSERT_TRUE(writer.on_run_start(5, std::nullopt));
  ASSERT_TRUE(finish(writer, tally, make_test("done"), verdict::Failed{}, ""));
  const TestDescriptor running[] = {make_test("a::hangs", TestKind::UnitTest), make_test("x<y")};
  // The writer takes pointers to the running tests, so the descriptors must outlive the call.
  const TestDescriptor* const running_list[] = {&running[0], &running[1]};
  // Takes the place of on_run_finish: it writes the stored results, adds the running tests and
  // closes the document.
  ASSERT_TRUE(writer.on_run_interrupted(tally, running_list));
  EXPECT_EQ(out.text(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
            "package=\"test\" id=\"0\" errors=\"2\" failures=\"1\" tests=\"3\" skipped=\"0\" >"
            "<testcase classname=\"unknown\" name=\"done\" time=\"0\"><failure type=\"assert\"/>"
            "</testcase><testcase classname=\"a\" name=\"hangs\" time=\"0\"><error message=\""
            "terminated while running\" type=\"terminated\"/></testcase><testcase classname=\""
            "unknown\" name=\"x&#x3C;y\" time=\"0\"><error message=\"terminated while running\" "
            "type=\"terminated\"/></testcase>" +
                std::string(kSuiteTail));
}

// Names and messages become attributes: ill-formed UTF-8 is repaired to U+FFFD (one per maximal
// subpart) and the controls XML forbids are written as visible text, so the document stays
// well-formed.
TEST(JunitWriter, AttributeTextsAreRepaired) {
  OutputFile out;
  JunitWriter writer(out.plain_sink());
  RunTally tally;
  tally.total = 1;
  ASSERT_TRUE(writer.on_run_start(1, std::nullopt));
  // The name is joined from parts because a hex escape takes in each hex digit after it: "\xFFb"
  // would be read as one number. The cut-off sequence E2 82 is a single maximal subpart, so its
  // two bytes give one U+FFFD. U+FFFE in the message is valid UTF-8 but forbidden in XML, so it is
  // spelled out and not replaced.
  ASSERT_TRUE(finish(writer, tally,
                     make_test(std::string("a\xFF") + "b::c\x01" + "d\xE2\x82", TestKind::UnitTest),
                     verdict::FailedWithMessage{"bad \xC0 byte \x1B[1m\xEF\xBF\xBE"}));
  ASSERT_TRUE(writer.on_run_finish(tally));
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(out.text(), std::string(kSuiteHead) + "1\" tests=\"1\" skipped=\"0\" >" +
                            "<testcase classname=\"a" + replacement + "b\" name=\"c#x01d" +
                            replacement + "\" time=\"0\"><failure message=\"bad " + replacement +
                            " byte #x1B[1m#xFFFE\" type=\"assert\"/></testcase>" + kSuiteTail);
}

// An output of several pieces whose every piece boundary meets something that must not be cut:
// line-feed runs, "]]>" and "<?", multi-byte and ill-formed UTF-8, U+FFFE, long runs of
// continuation bytes and of "]" and line feeds with no place to cut at all.
std::string large_tricky_output() {
  const std::string motif =
      "ab\n\n]]><?\xff\xe2\x82 caf\xc3\xa9 \xef\xbf\xbe]]\n<\x80\x80\x80\x80\x80x";
  std::string output;
  while (output.size() < 3 * kOutputPieceSize) {
    output += motif;
  }
  // Both this run and the next are longer than a piece, so a CDATA cut has no place to fall back
  // to within them and must go past the run's end.
  output.append(kOutputPieceSize + 7, ']');
  output.append(kOutputPieceSize + 3, '\n');
  // Each lone continuation byte is repaired to a three-byte U+FFFD, so this half piece grows to
  // about one and a half pieces once repaired.
  output.append(kOutputPieceSize / 2, '\x80');
  output += "\xe2\x82\xac end";
  return output;
}

TEST(LargeOutputs, PiecesGiveTheSameBytesAsTheWholeInEveryFormat) {
  const std::string output = large_tricky_output();
  // The expected texts repair the whole output once and then escape it, and the writers must reach
  // the same bytes while working through pieces.
  const std::string repaired = repair_utf8(output);
  RunTally tally;
  tally.total = 1;

  OutputFile json_out;
  JsonWriter json(json_out.plain_sink());
  ASSERT_TRUE(finish(json, tally, make_test("t"), verdict::Failed{}, output));
  EXPECT_EQ(json_out.text(), "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"failed\", "
                             "\"stdout\": \"" +
                                 escape_json_text(repaired) + "\" }\n");

  OutputFile junit_out;
  JunitWriter junit(junit_out.plain_sink());
  // No run start was sent, so the expected document has no XML declaration. The tally is shared
  // with the JSON writer above, which already counted one failure, hence failures is 2 while tests
  // stays at 1.
  ASSERT_TRUE(finish(junit, tally, make_test("t"), verdict::Failed{}, output));
  ASSERT_TRUE(junit.on_run_finish(tally));
  EXPECT_EQ(junit_out.text(), "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
                              "errors=\"0\" failures=\"2\" tests=\"1\" skipped=\"0\" >"
                              "<testcase classname=\"unknown\" name=\"t\" time=\"0\">"
                              "<failure type=\"assert\"/><system-out>" +
                                  wrap_cdata(repaired) + "</system-out></testcase>" + kSuiteTail);

  OutputFile console_out;
  ConsoleSink sink = console_out.plain_sink();
  // The note is repaired like the output. As the output does not end in a line feed, the note
  // follows directly after " end".
  const TestWithOutput entries[] = {{make_test("t"), CapturedOutput(output), "note: \xff"}};
  ASSERT_TRUE(write_results_section(sink, "failures", entries));
  // The sink is used here without a writer around it, so the test flushes it before reading the
  // text.
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(console_out.text(), "\nfailures:\n\n---- t stdout ----\n" + repaired +
                                    "note: \xef\xbf\xbd\n\nfailures:\n    t\n");
}

TEST(StructuredWriters, ReturnWriteErrorsAndDropStoredResults) {
  RunTally tally;
  JsonWriter json(testing::broken_sink());
  // The JSON writer reports the system's error at the first event that it writes.
  EXPECT_EQ(json.on_run_start(1, std::nullopt).error(),
            std::error_code(EBADF, std::system_category()));
  EXPECT_FALSE(
      json.on_result(make_test("t"), verdict::Ok{}, std::nullopt, CapturedOutput(), tally));
  EXPECT_FALSE(json.on_run_finish(tally));

  JunitWriter junit(testing::broken_sink());
  EXPECT_FALSE(junit.on_run_start(1, std::nullopt));
  // A result is only stored, so it succeeds even though the sink is broken and the start has
  // already failed. The write error appears again when the document is written at the end.
  EXPECT_TRUE(
      junit.on_result(make_test("t"), verdict::Ok{}, std::nullopt, CapturedOutput(), tally));
  const auto finished = junit.on_run_finish(tally);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), std::error_code(EBADF, std::system_category()));
}

// Outputs whose bytes beyond the memory come back from the file a window at a time are written
// exactly as the same bytes held whole: multi-byte characters and invalid bytes across the
// memory's end and across piece ends, and a run of bytes a CDATA piece may not end on that is
// longer than the window.
TEST(WriteRepairedInPieces, ACapturedOutputIsWrittenAsTheWholeWouldBe) {
  // Pairs a splitter with the escaper it has to suit. JSON escapes one character at a time, so
  // whole UTF-8 characters are enough, but the CDATA escaper looks at runs and sequences and needs
  // cuts that keep them together. A null escape stands for no escaping.
  struct Format {
    const char* name;
    PieceSplit split;
    PieceEscape escape;
  };
  const Format formats[] = {{"plain", utf8_safe_split, nullptr},
                            {"json", utf8_safe_split, append_json_escaped},
                            {"cdata", cdata_safe_split, append_cdata_body}};
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::vector<std::pair<const char*, std::string>> outputs;
  for (const std::size_t before : {1, 2, 3}) { // the memory's end inside the character
    // The filler stops short of the bound by 1, 2 or 3 bytes, so that many bytes of the four-byte
    // character fit in memory and the rest fall beyond it.
    std::string bytes(kOutputMemoryBound - before, 'a');
    bytes += emoji;
    for (int line = 0; bytes.size() < kOutputMemoryBound + 5 * kOutputPieceSize; ++line) {
      bytes += std::to_string(line) + " \xC3\xA9" + emoji + " ]]> <\x1B\xFF\xC3\n";
    }
    outputs.emplace_back("characters across the ends", std::move(bytes));
  }
  // The run of "]" starts five bytes before the memory's end and goes on for five pieces. The ">"
  // after it completes a "]]>" that must still be split correctly.
  outputs.emplace_back("a run longer than the window", std::string(kOutputMemoryBound - 5, 'b') +
                                                           std::string(5 * kOutputPieceSize, ']') +
                                                           "> end");
  for (const auto& [description, bytes] : outputs) {
    CapturedOutput output;
    ASSERT_TRUE(output.append(bytes));
    // Makes sure that part of the output lies outside memory; otherwise the comparison below would
    // not touch the path that reads it back.
    ASSERT_GT(output.size(), output.in_memory().size());
    // One captured output serves all three formats in turn, so writing it must not use it up.
    for (const Format& format : formats) {
      SCOPED_TRACE(std::string(description) + ", " + format.name);
      OutputFile whole;
      ConsoleSink whole_sink = whole.plain_sink();
      ASSERT_TRUE(write_repaired_in_pieces(whole_sink, bytes, format.split, format.escape));
      ASSERT_TRUE(whole_sink.flush());
      OutputFile captured;
      ConsoleSink captured_sink = captured.plain_sink();
      ASSERT_TRUE(write_repaired_in_pieces(captured_sink, output, format.split, format.escape));
      ASSERT_TRUE(captured_sink.flush());
      // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which are longer
      // than kOutputMemoryBound; the trace above names the case.
      EXPECT_TRUE(captured.text() == whole.text());
    }
  }
}

} // namespace
} // namespace vorn::runner

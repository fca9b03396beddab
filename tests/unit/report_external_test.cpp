// The structured reports read back by independent parsers: python3's json module and its
// expat-based XML parser, the JUnit structural check the project carries, and, where the JUnit
// schema is present beside the repository, xmllint against it.
#include "vorn/runner/report/json_writer.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/report/utf8_repair.h"
#include "vorn/runner/report/xml_escape.h"

#include "report_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

namespace vorn::runner {
namespace {

using namespace std::chrono_literals;
using testing::finish;
using testing::make_bench;
using testing::make_ignored;
using testing::make_test;

// The directory comes from the build and holds the Python scripts that read the reports back.
const std::string kDataDir = VORN_REPORT_DATA_DIR;
const std::string kSchema = std::string(VORN_JUNIT_SCHEMA_DIR) + "/junit-10.xsd";

bool file_exists(const std::string& path) {
  return std::ifstream(path).good();
}

// "command -v" exits with 0 only when the shell can find the name; its output is discarded because
// the status alone is the answer.
bool has_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, or none when it fails.
std::optional<std::string> run(const std::string& command) {
  // The pipe carries standard output alone, so callers that want error messages add "2>&1" to the
  // command.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  // pclose waits for the command and gives its exit status. On a non-zero status the collected
  // text is dropped, which is why callers that want to show an error run the command again with
  // "|| true".
  return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // The cast must come before the shift: where char is signed, a byte such as 0xC3 is negative
    // and would index outside the digits. With it, 0xC3 becomes "c3".
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return text;
}

// The parser script's form of a text: "h" and its hex.
std::string hexed(std::string_view text) {
  // The tag makes an empty text "h" rather than an empty field. split drops an empty last field,
  // and "-" already stands for an absent value.
  std::string tagged = "h";
  tagged += hex(text);
  return tagged;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  // A separator at the very end adds no part, so "a\nb\n" gives two lines and an empty text gives
  // none. Empty parts between separators are kept.
  while (std::getline(stream, part, separator)) {
    parts.push_back(part);
  }
  return parts;
}

// A file in the test's temporary directory holding what the writer wrote.
class ReportFile {
public:
  // The process id in the name keeps test processes that run at the same time from writing to one
  // another's files.
  explicit ReportFile(std::string name)
      : path_(::testing::TempDir() + "vorn_report_" + std::to_string(::getpid()) + "_" +
              std::move(name)) {
    fd_ = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  }
  // The file is gone when the object leaves scope, so any parser has to run before that.
  ~ReportFile() {
    ::close(fd_);
    std::remove(path_.c_str());
  }
  // The tests declare the file before the writer that uses this sink, so the descriptor is closed
  // after the writer is destroyed.
  ConsoleSink sink() const { return ConsoleSink::plain(fd_); }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  int fd_;
};

// Texts that exercise every escape, built from pieces a report has to take apart.
class TrickyText {
public:
  // A fixed seed gives the same texts on each run with the same standard library, so a failing
  // round can be repeated.
  explicit TrickyText(unsigned seed) : random_(seed) {}

  // Valid UTF-8 text.
  std::string text() { return build(false); }
  // Bytes that may be invalid UTF-8, as captured output can be.
  std::string bytes() { return build(true); }

private:
  std::string build(bool invalid_bytes) {
    // Pieces are joined without separators, so they also form sequences across their borders: "]]"
    // followed by ">" makes a CDATA end that no single piece contains.
    static const std::string_view kPieces[] = {"]]>",
                                               "<?",
                                               "<![CDATA[]]>",
                                               "<![CDATA[",
                                               "]]",
                                               "&#xA;",
                                               "\r\n",
                                               "\n",
                                               "\r",
                                               "\t",
                                               "\"",
                                               "\\",
                                               "&",
                                               "<",
                                               ">",
                                               "'",
                                               "/",
                                               "\x1b[31m",
                                               "\x7F",
                                               "\xC3\xA9",
                                               "\xF0\x9F\x98\x80",
                                               "\xEF\xBF\xBE",
                                               "\xEF\xBF\xBF",
                                               "\xEF\xBF\xBD",
                                               "\xC2\x85",
                                               "\xE2\x80\xA8",
                                               "#x1B",
                                               "u0000"};
    // A length of 0 is wanted: it yields the empty texts for which the writers leave members and
    // elements out.
    std::uniform_int_distribution<int> length(0, 12);
    // The upper bound is inclusive and leaves three picks past the table: one gives an ASCII
    // character, and two give a high byte when invalid bytes are allowed, otherwise ASCII as well.
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) + 2);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text;
    for (int n = length(random_); n > 0; --n) {
      const std::size_t pick = piece(random_);
      if (pick < std::size(kPieces)) {
        text += kPieces[pick];
      } else if (pick == std::size(kPieces) || !invalid_bytes) {
        text += static_cast<char>(byte(random_) & 0x7F); // any ASCII, controls included
      } else {
        text += static_cast<char>(0x80 | byte(random_)); // a stray or lead byte
      }
    }
    return text;
  }

  std::mt19937 random_;
};

// Records go through the writer into a file, a Python script prints one line per record, and that
// line is compared with what was noted when the record was written. Names, messages and output are
// random, so a missed escape shows up as a parse error or a changed text.
TEST(JsonReadBack, EveryRecordParsesAndEveryTextComesBack) {
  if (!has_tool("python3")) {
    GTEST_SKIP() << "python3 is not installed";
  }
  ReportFile file("records.jsonl");
  JsonWriter writer(file.sink());
  RunTally tally;
  // Per record, the string members expected back: key and the hex of its UTF-8 bytes.
  std::vector<std::vector<std::pair<std::string, std::string>>> expected;
  TrickyText tricky(11);

  ASSERT_TRUE(writer.on_discovery_start());
  expected.push_back({{"type", hex("suite")}, {"event", hex("discovery")}});
  ASSERT_TRUE(writer.on_run_start(5, 42));
  expected.push_back({{"type", hex("suite")}, {"event", hex("started")}});
  for (int round = 0; round < 300; ++round) {
    const std::string name = tricky.text();
    const std::string output = tricky.bytes();
    const std::string message = tricky.text();
    // The message doubles as the ignore reason, which is how it comes back as "ignore_message" on
    // discovery and as "message" on an ignored result.
    TestDescriptor test = make_ignored(name, message);
    test.source_path = StoredText(tricky.text());
    // 300 rounds over six branches write each kind of record 50 times.
    switch (round % 6) {
    case 0:
      ASSERT_TRUE(writer.on_test_discovered(test, "test"));
      expected.push_back({{"type", hex("test")},
                          {"event", hex("discovered")},
                          {"name", hex(name)},
                          {"ignore_message", hex(message)},
                          {"source_path", hex(test.source_path.view())}});
      break;
    case 1:
      ASSERT_TRUE(writer.on_test_start(test));
      expected.push_back({{"type", hex("test")}, {"event", hex("started")}, {"name", hex(name)}});
      break;
    case 2:
      // The 12 ns must come back as an exec_time of 0.000000012 seconds.
      ASSERT_TRUE(finish(writer, tally, test, verdict::Failed{}, output, 12ns));
      expected.push_back({{"type", hex("test")}, {"name", hex(name)}, {"event", hex("failed")}});
      // A record has no "stdout" member when nothing was captured, so an empty output adds no
      // expectation.
      if (!output.empty()) {
        // JSON text must be valid Unicode, so captured bytes are expected in repaired form, unlike
        // the name.
        expected.back().emplace_back("stdout", hex(repair_utf8(output)));
      }
      break;
    case 3:
      ASSERT_TRUE(finish(writer, tally, test, verdict::FailedWithMessage{message}, output));
      expected.push_back({{"type", hex("test")}, {"name", hex(name)}, {"event", hex("failed")}});
      if (!output.empty()) {
        expected.back().emplace_back("stdout", hex(repair_utf8(output)));
      }
      // The message follows "stdout", so it is added after the optional member.
      expected.back().emplace_back("message", hex(message));
      break;
    case 4:
      ASSERT_TRUE(finish(writer, tally, test, verdict::Ignored{}));
      expected.push_back({{"type", hex("test")},
                          {"name", hex(name)},
                          {"event", hex("ignored")},
                          {"message", hex(message)}});
      break;
    default:
      // The 0.1 is the median, checked below as a number and not as a string.
      ASSERT_TRUE(finish(writer, tally, test, verdict::Bench{make_bench(0.1, 1, 3, 0, 5)}));
      expected.push_back({{"type", hex("bench")}, {"name", hex(name)}});
      break;
    }
  }
  tally.suite_time = 1'234'567ns;
  ASSERT_TRUE(writer.on_run_finish(tally));
  // The run counts as failed because rounds of branches 2 and 3 failed.
  expected.push_back({{"type", hex("suite")}, {"event", hex("failed")}});

  const auto parsed = run("python3 " + kDataDir + "/json_readback.py " + file.path());
  ASSERT_TRUE(parsed) << "a record is not valid JSON";
  const auto lines = split(*parsed, '\n');
  // Equal counts also show that no raw line feed in a text split a record in two.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::pair<std::string, std::string>> strings;
    for (const std::string& member : split(lines[i], '\t')) {
      // A member has the form key, "=", one letter for its kind, then the value. For kind 's' the
      // value is the hex of the text, so tabs or line feeds in it cannot disturb the splitting.
      const std::size_t equals = member.find('=');
      const std::string key = member.substr(0, equals);
      const char kind = member[equals + 1];
      const std::string value = member.substr(equals + 2);
      if (kind == 's') {
        strings.emplace_back(key, value);
      } else if (key == "exec_time") {
        const double seconds = std::strtod(value.c_str(), nullptr);
        // Exact comparison is intended: the digits written have to convert to the very same double
        // as the literal, so a rounded time would fail. The two values are the 12 ns test and the
        // 1,234,567 ns suite.
        EXPECT_TRUE(seconds == 0.000000012 || seconds == 0.001234567) << value;
      } else if (key == "median") {
        EXPECT_EQ(std::strtod(value.c_str(), nullptr), 0.1);
      }
    }
    EXPECT_EQ(strings, expected[i]) << "record " << i;
  }
}

// What a parser reports for an attribute: literal tabs and carriage returns become spaces,
// the line feed arrives through its character reference.
std::string attribute_read_back(std::string_view text) {
  // Forbidden characters are replaced before the whitespace loop. Tabs and carriage returns are
  // allowed in XML, so they survive that step and are turned into spaces here.
  std::string value = replace_xml_forbidden(text);
  for (char& c : value) {
    if (c == '\t' || c == '\r') {
      c = ' ';
    }
  }
  return value;
}

// What a parser reports for CDATA text: carriage returns become line feeds (every line feed
// of the text is a character reference, so no CR LF pair is literal).
std::string cdata_read_back(std::string_view output) {
  // Captured output may hold invalid UTF-8, so it is repaired before characters are examined;
  // attribute texts are valid already and skip this step.
  std::string text = replace_xml_forbidden(repair_utf8(output));
  for (char& c : text) {
    // For "\r\n" the result is two line feeds: one from the carriage return and one from the
    // reference.
    if (c == '\r') {
      c = '\n';
    }
  }
  return text;
}

// The members match, in order, the six tab-separated fields the XML script prints per test case. A
// "-" means that the attribute or element is absent, not that it is empty.
struct ExpectedCase {
  std::string class_name, test_name, time, failure_type, message, out;
};

// Checks a finished report in stages: structure, then the schema where file and tool exist, then
// the values. It returns void because the fatal assertions and the skip inside it leave by a plain
// return, which ends this helper and not its caller.
void check_document(const std::string& path, const std::string& suite_line,
                    const std::vector<ExpectedCase>& cases) {
  if (!has_tool("python3")) {
    GTEST_SKIP() << "python3 is not installed";
  }
  std::string checks = "python3 XML parser, JUnit structural check";
  const auto structure = run("python3 " + kDataDir + "/junit_structure.py " + path + " 2>&1");
  // The streamed part is evaluated only when the expectation fails, so the second run, whose "||
  // true" keeps the script's complaint, costs nothing otherwise.
  EXPECT_TRUE(structure) << *run("python3 " + kDataDir + "/junit_structure.py " + path +
                                 " 2>&1 || true");
  // The schema is optional, so its absence is noted in the printed list of checks instead of
  // failing the test.
  if (!file_exists(kSchema)) {
    checks += "; schema validation skipped (" + kSchema + " not present)";
  } else if (!has_tool("xmllint")) {
    checks += "; schema validation skipped (xmllint not installed)";
  } else {
    checks += ", xmllint --schema " + kSchema;
    EXPECT_TRUE(run("xmllint --noout --schema " + kSchema + " " + path + " 2>&1"))
        << *run("xmllint --noout --schema " + kSchema + " " + path + " 2>&1 || true");
  }
  std::cout << "[ checks   ] " << checks << "\n";
  const auto parsed = run("python3 " + kDataDir + "/xml_readback.py " + path);
  ASSERT_TRUE(parsed) << "the document is not well-formed";
  const auto lines = split(*parsed, '\n');
  // One line describes the suite and one each test case, so a lost or doubled case is caught
  // before the lines are indexed.
  ASSERT_EQ(lines.size(), cases.size() + 1);
  EXPECT_EQ(lines[0], suite_line);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto fields = split(lines[i + 1], '\t');
    // The fields are indexed up to 5 below, so a different count has to stop the check here.
    ASSERT_EQ(fields.size(), 6u) << lines[i + 1];
    const ExpectedCase& c = cases[i];
    EXPECT_EQ(fields[0], hexed(attribute_read_back(c.class_name))) << i;
    EXPECT_EQ(fields[1], hexed(attribute_read_back(c.test_name))) << i;
    EXPECT_EQ(fields[2], c.time) << i;
    EXPECT_EQ(fields[3], c.failure_type) << i;
    EXPECT_EQ(fields[4], c.message == "-" ? "-" : hexed(attribute_read_back(c.message))) << i;
    EXPECT_EQ(fields[5], c.out == "-" ? "-" : hexed(cdata_read_back(c.out))) << i;
  }
}

// The structural check must reject what the format does not allow, or it proves nothing.
TEST(JunitStructureCheck, RejectsDocumentsOutsideTheFormat) {
  if (!has_tool("python3")) {
    GTEST_SKIP() << "python3 is not installed";
  }
  // A suite tag with its counts in place, so that rows built on it are rejected for the one fault
  // they name.
  const std::string suite = R"(<testsuite name="s" tests="1" failures="0" errors="0">)";
  const struct {
    const char* fault;
    std::string document;
  } cases[] = {
      {"root", "<testsuite name=\"s\" tests=\"0\" failures=\"0\" errors=\"0\"/>"},
      {"testcase outside a suite", "<testsuites><testcase name=\"t\"/></testsuites>"},
      {"suite without counts", "<testsuites><testsuite name=\"s\"/></testsuites>"},
      {"testcase without name", "<testsuites>" + suite + "<testcase/></testsuite></testsuites>"},
      {"bad time",
       "<testsuites>" + suite + "<testcase name=\"t\" time=\"1s\"/></testsuite></testsuites>"},
      {"bad count",
       "<testsuites><testsuite name=\"s\" tests=\"-1\" failures=\"0\" errors=\"0\"/></testsuites>"},
      {"element inside failure", "<testsuites>" + suite +
                                     "<testcase name=\"t\"><failure><b/></failure></testcase>"
                                     "</testsuite></testsuites>"},
      {"unknown attribute",
       "<testsuites>" + suite + "<testcase name=\"t\" colour=\"red\"/></testsuite></testsuites>"},
      {"stray text", "<testsuites>" + suite + "text</testsuite></testsuites>"},
  };
  for (const auto& c : cases) {
    ReportFile file("bad.xml");
    {
      // The inner block closes the stream, and so flushes it, before the script opens the file.
      std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
      out << c.document;
    }
    EXPECT_FALSE(run("python3 " + kDataDir + "/junit_structure.py " + file.path() + " 2>&1"))
        << c.fault;
  }
  // An accepted document is the counterpart to the rows above: run also gives none when the script
  // cannot start, so rejections alone would not show that the check works.
  ReportFile good("good.xml");
  {
    std::ofstream out(good.path(), std::ios::binary | std::ios::trunc);
    out << "<testsuites>" << suite
        << R"(<testcase name="t" classname="c" time="0.5"><failure type="assert" message="m">x)"
        << "</failure><system-out>o</system-out></testcase></testsuite></testsuites>";
  }
  EXPECT_EQ(run("python3 " + kDataDir + "/junit_structure.py " + good.path()), "ok\n");
}

TEST(JunitReadBack, EmptyRunValidates) {
  ReportFile file("empty.xml");
  JunitWriter writer(file.sink());
  RunTally tally;
  ASSERT_TRUE(writer.on_run_start(0, std::nullopt));
  ASSERT_TRUE(writer.on_run_finish(tally));
  // With no test run, the suite line is the only one expected back.
  check_document(file.path(), "0 0 0", {});
}

TEST(JunitReadBack, EachVerdictValidatesAndReadsBack) {
  ReportFile file("verdicts.xml");
  JunitWriter writer(file.sink());
  RunTally tally;
  tally.total = 7;
  const std::string name = "tests::amp_block_layouts_are_bijections";
  // One text gathers the hard cases: a CDATA end and a CDATA start, a processing instruction,
  // escape codes, two bytes that are not UTF-8, a CR LF pair and empty lines at the end.
  const std::string awkward = "x]]>y<?pi?>\x1b[31mred\x1b[m\n\xFF\xC3(\r\n<![CDATA[\n\n";
  ASSERT_TRUE(writer.on_run_start(7, std::nullopt));
  // Reported without its output, since show_success_output is off; the 20 ms come back as "0.02".
  ASSERT_TRUE(finish(writer, tally, make_test(name), verdict::Ok{}, "quiet\n", 20ms));
  ASSERT_TRUE(finish(writer, tally, make_test(name), verdict::Failed{}, "boom\n"));
  // With a known kind the name is split at "::" into class "a" and name "b". The tests of
  // unspecified kind keep the whole name and get the class "unknown".
  ASSERT_TRUE(finish(writer, tally, make_test("a::b", TestKind::UnitTest),
                     verdict::FailedWithMessage{"said \"no\"\nthen <&> \x01"}, awkward));
  // An ignored test leaves no test case, so seven results give six expected rows.
  ASSERT_TRUE(finish(writer, tally, make_ignored("i", "slow"), verdict::Ignored{}));
  // The captured "late\n" is expected to be absent: a timeout is reported by its type alone.
  ASSERT_TRUE(finish(writer, tally, make_test(name), verdict::TimedOut{}, "late\n", 3s));
  // The reported time is the fourth argument, 12.5, written as it stands, and not the first one,
  // 5.
  ASSERT_TRUE(finish(writer, tally, make_test("m::speed", TestKind::UnitTest),
                     verdict::Bench{make_bench(5, 1, 9, 12.5, 0)}));
  ASSERT_TRUE(finish(writer, tally, make_test("m::tput", TestKind::UnitTest),
                     verdict::Bench{make_bench(5, 1, 9, 7, 100)}));
  ASSERT_TRUE(writer.on_run_finish(tally));
  // The suite line starts with three failures, the timeout included, out of seven tests, which
  // counts the ignored test and both benchmarks.
  check_document(file.path(), "3 7 1",
                 {{"unknown", name, "0.02", "-", "-", "-"},
                  {"unknown", name, "0", "assert", "-", "boom\n"},
                  {"a", "b", "0", "assert", "said \"no\"\nthen <&> \x01", awkward},
                  {"unknown", name, "3", "timeout", "-", "-"},
                  {"benchmark::m", "speed", "12.5", "-", "-", "-"},
                  {"benchmark::m", "tput", "7", "-", "-", "-"}});
}

TEST(JunitReadBack, RandomTextsKeepTheDocumentValid) {
  ReportFile file("random.xml");
  JunitWriter writer(file.sink());
  RunTally tally;
  // Output of passing tests is wanted here, so that random bytes pass through that path as well as
  // through failures.
  tally.show_success_output = true;
  TrickyText tricky(5);
  std::vector<ExpectedCase> cases;
  ASSERT_TRUE(writer.on_run_start(400, std::nullopt));
  for (int round = 0; round < 400; ++round) {
    const std::string name = tricky.text();
    const std::string output = tricky.bytes();
    const std::string message = tricky.text();
    // For an integration test the class is "integration" and the name stays whole, whatever random
    // characters it holds.
    const TestDescriptor test = make_test(name, TestKind::IntegrationTest);
    switch (round % 3) {
    case 0:
      ASSERT_TRUE(finish(writer, tally, test, verdict::Ok{}, output));
      // Empty output writes no element, hence the "-" in place of an empty text.
      cases.push_back({"integration", name, "0", "-", "-", output.empty() ? "-" : output});
      break;
    case 1:
      ASSERT_TRUE(finish(writer, tally, test, verdict::Failed{}, output));
      cases.push_back({"integration", name, "0", "assert", "-", output.empty() ? "-" : output});
      break;
    default:
      ASSERT_TRUE(finish(writer, tally, test, verdict::FailedWithMessage{message}, output));
      cases.push_back({"integration", name, "0", "assert", message, output.empty() ? "-" : output});
      break;
    }
  }
  // The total has to be set before on_run_finish, since the suite line read back must say 400.
  tally.total = 400;
  ASSERT_TRUE(writer.on_run_finish(tally));
  // Two of every three rounds fail: of rounds 0 to 399, 133 have remainder 1 and 133 remainder 2,
  // so the line is "266 400 0".
  check_document(file.path(), std::to_string(tally.failed) + " 400 0", cases);
}

} // namespace
} // namespace vorn::runner

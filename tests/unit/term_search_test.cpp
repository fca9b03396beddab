/*
 * Checks how a terminal entry is located and loaded, and how the console sink turns that entry
 * into escape sequences. The search tests build throwaway terminfo databases in temporary
 * directories, most compiled from one-line sources, and tell hits apart by path or by the entry's
 * description. The sink tests feed entries in directly or through environment variables, then
 * inspect the pending buffer or the bytes arriving in a pipe. Sink errors are sticky, so the order
 * of calls inside those tests matters.
 */
#include "term_test_support.h"
#include "vorn/runner/term/console_sink.h"
#include "vorn/runner/term/terminfo_reader.h"
#include "vorn/runner/term/terminfo_search.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <system_error>

namespace vorn::runner {
namespace {

using test::TempDir;
using Dirs = std::vector<std::string>;

// Expected tail of the list when TERMINFO_DIRS is not given. The comparisons are element by
// element, so the order here is part of what is checked.
const Dirs kFixedDirs = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                         "/boot/system/data/terminfo"};

// One source per directory, told apart by the entry's description.
std::string source_for(std::string_view name, std::string_view description) {
  // In terminfo source the names are separated by bars and the last one is the description. In
  // setaf, %p1 pushes the colour and %d prints it, so colour 2 gives ESC[32m.
  return std::string(name) + "|" + std::string(description) +
         ",\n\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n";
}

// Keeps "no file found" apart from "file found but unreadable as an entry". At least two names are
// required because with a single name the last one would be the terminal's name, not a
// description.
std::string description_of(const std::optional<std::string>& path) {
  if (!path) {
    return "<none>";
  }
  if (const auto entry = read_terminfo_file(*path); entry && entry->names.size() > 1) {
    return entry->names.back();
  }
  return "<invalid>";
}

TEST(TerminfoSearch, BuildsTheDirectoryList) {
  const TermEnvironment home_only{.term = "x", .home = "/home/u"};
  Dirs with_home = {"/home/u/.terminfo"};
  with_home.insert(with_home.end(), kFixedDirs.begin(), kFixedDirs.end());
  EXPECT_EQ(terminfo_directories(home_only), with_home);
  EXPECT_EQ(terminfo_directories(TermEnvironment{.term = "x"}), kFixedDirs);

  Dirs with_terminfo = {"/ti"};
  with_terminfo.insert(with_terminfo.end(), with_home.begin(), with_home.end());
  EXPECT_EQ(terminfo_directories({.term = "x", .terminfo = "/ti", .home = "/home/u"}),
            with_terminfo);

  // A given TERMINFO_DIRS replaces both the home directory and the fixed list, while TERMINFO
  // stays in front. Each empty item stands for /usr/share/terminfo: "/opt/ti::" splits into
  // "/opt/ti" and two empty items, so that directory appears twice, duplicates kept. An empty
  // value is one empty item, which differs from an unset one.
  const std::vector<std::pair<std::string, Dirs>> dirs_cases = {
      {"/opt/ti::", {"/ti", "/opt/ti", "/usr/share/terminfo", "/usr/share/terminfo"}},
      {"", {"/ti", "/usr/share/terminfo"}},
      {":/a", {"/ti", "/usr/share/terminfo", "/a"}},
      {"/a:/b", {"/ti", "/a", "/b"}},
  };
  for (const auto& [value, expected] : dirs_cases) {
    EXPECT_EQ(terminfo_directories(
                  {.term = "x", .terminfo = "/ti", .terminfo_dirs = value, .home = "/home/u"}),
              expected)
        << value;
  }
}

TEST(TerminfoSearch, FirstExistingCandidateWins) {
  TempDir home, ti, other;
  ASSERT_TRUE(test::compile_entries(home / ".terminfo", source_for("vornterm", "home")));
  ASSERT_TRUE(test::compile_entries(ti.path(), source_for("vornterm", "terminfo")));
  ASSERT_TRUE(test::compile_entries(other.path(), source_for("vornterm", "other")));
  const std::string missing = other / "missing";

  // The missing directory is skipped without ending the search, and the home entry wins over the
  // later one although both define the same name.
  EXPECT_EQ(
      description_of(find_terminfo_file("vornterm", {missing, home / ".terminfo", other.path()})),
      "home");
  EXPECT_EQ(description_of(find_terminfo_file(
                "vornterm", terminfo_directories(
                                {.term = "vornterm", .terminfo = ti.path(), .home = home.path()}))),
            "terminfo");
  EXPECT_EQ(description_of(find_terminfo_file(
                "vornterm", terminfo_directories({.term = "vornterm", .home = home.path()}))),
            "home");
  EXPECT_EQ(find_terminfo_file("", {other.path()}), std::nullopt);
  EXPECT_EQ(find_terminfo_file("absent", {other.path()}), std::nullopt);

  // The hexadecimal sub-directory, used only when the first-letter one has no such entry.
  std::filesystem::rename(other / "v", other / "76");
  // The letter v is 0x76, so after the rename the entry can be reached only through the
  // hexadecimal sub-directory.
  EXPECT_EQ(find_terminfo_file("vornterm", {other.path()}), other / "76/vornterm");
  std::filesystem::create_directories(other / "v/vornterm");
  // With both candidates present the first-letter path is taken again, even though it is a
  // directory here.
  EXPECT_EQ(find_terminfo_file("vornterm", {other.path()}), other / "v/vornterm");

  // A directory standing where the entry should be still ends the search.
  EXPECT_EQ(find_terminfo_file("vornterm", {other.path(), ti.path()}), other / "v/vornterm");
}

TEST(TerminfoSearch, NamesSubDirectoriesAfterTheFirstCodePoint) {
  // The files are empty because the search looks only for existence and does not parse. The names
  // start with U+00E9 and U+2603, which take two and three bytes in UTF-8; a sub-directory derived
  // from the first byte alone would miss them.
  TempDir dir;
  test::write_file(dir / "\xc3\xa9/\xc3\xa9term", "");
  test::write_file(dir / "2603/\xe2\x98\x83term", "");
  test::write_file(dir / "6b/kterm", ""); // lower-case hexadecimal digits
  EXPECT_EQ(find_terminfo_file("\xc3\xa9term", {dir.path()}), dir / "\xc3\xa9/\xc3\xa9term");
  EXPECT_EQ(find_terminfo_file("\xe2\x98\x83term", {dir.path()}), dir / "2603/\xe2\x98\x83term");
  EXPECT_EQ(find_terminfo_file("kterm", {dir.path()}), dir / "6b/kterm");
}

TEST(TerminfoSearch, BuiltInEntryOnlyAfterAFailedSearch) {
  TempDir empty, broken;
  test::write_file(broken / "v/vornterm", "not an entry");
  // Returns the first name of the loaded entry. The cases point TERMINFO_DIRS at a temporary
  // directory, which keeps the machine's own databases out of the search.
  const auto load = [](TermEnvironment environment) {
    const auto entry = load_term_capabilities(environment);
    return entry ? entry->names.front() : std::string("<none>");
  };
  EXPECT_EQ(load({.term = "vornterm", .terminfo_dirs = empty.path()}), "<none>");
  EXPECT_EQ(load({.term = "vornterm", .terminfo_dirs = empty.path(), .mintty_console = true}),
            "cygwin");
  EXPECT_EQ(load({.term = "", .terminfo_dirs = empty.path(), .mintty_console = true}), "cygwin");
  // A file that is found but does not parse counts as a failed search too, so the built-in entry
  // still steps in.
  EXPECT_EQ(load({.term = "vornterm", .terminfo_dirs = broken.path(), .mintty_console = true}),
            "cygwin");
  // An unset TERM gets no built-in entry, unlike the empty TERM above.
  EXPECT_EQ(load({.terminfo_dirs = empty.path(), .mintty_console = true}), "<none>");
}

TEST(ConsoleSink, OpensFromTheEnvironment) {
  TempDir ti, home, empty;
  ASSERT_TRUE(test::compile_entries(ti.path(), source_for("vornterm", "terminfo")));
  ASSERT_TRUE(test::compile_entries(home / ".terminfo", source_for("vornhome", "home")));
  // Declared after the directories, so the variables are restored before those are removed. TERM
  // is set several times; restoring in reverse order leaves its value from before the test.
  test::EnvironmentOverride environment;
  environment.set("TERM", std::nullopt)
      .set("TERMINFO", std::nullopt)
      .set("TERMINFO_DIRS", std::nullopt)
      .set("HOME", home.path())
      .set("MSYSCON", "mintty.exe");
  EXPECT_FALSE(open_console_sink().is_styled());

  environment.set("TERM", "vornhome");
  EXPECT_EQ(open_console_sink().color_count(), 8u);

  environment.set("TERM", "vornterm").set("TERMINFO", ti.path());
  EXPECT_EQ(open_console_sink().color_count(), 8u);

  // TERMINFO still points at the compiled database, but it has no entry of this name, so the
  // styled sink comes from the built-in entry that MSYSCON enables.
  environment.set("TERM", "vorn-nowhere").set("TERMINFO_DIRS", empty.path());
  ConsoleSink mintty = open_console_sink();
  ASSERT_TRUE(mintty.is_styled());
  EXPECT_EQ(mintty.color_count(), 8u);

  environment.set("MSYSCON", std::nullopt);
  EXPECT_FALSE(open_console_sink().is_styled());
  // The byte ff never occurs in UTF-8. Such a TERM gives a plain sink even with MSYSCON set again.
  environment.set("TERM", "\xff").set("MSYSCON", "mintty.exe");
  EXPECT_FALSE(open_console_sink().is_styled());
}

TEST(ConsoleSink, WritesColourAndResetByTheEntry) {
  ConsoleSink mintty = ConsoleSink::styled(builtin_mintty_entry());
  EXPECT_EQ(mintty.set_foreground(2), true);
  mintty.write("ok");
  EXPECT_EQ(mintty.reset_style(), true);
  // Eight colours mean indexes 0 to 7, so 8 is refused and adds nothing to the buffer.
  EXPECT_EQ(mintty.set_foreground(8), false);
  EXPECT_EQ(mintty.pending(), "\x1b[32mok\x1b[0m");

  const auto entry_with = [](std::map<std::string, std::string, std::less<>> strings) {
    TermCapabilities entry;
    entry.numbers.emplace("colors", 8);
    entry.strings = std::move(strings);
    return ConsoleSink::styled(std::move(entry));
  };
  // Without setab the sink reports no colours despite colors being 8, yet it can still reset. The
  // resets below show the preference: sgr0, then sgr expanded with parameter 0 (giving "S0"), then
  // op.
  ConsoleSink no_setab = entry_with({{"setaf", "F%p1%d"}, {"sgr0", "R"}, {"sgr", "S"}});
  EXPECT_EQ(no_setab.color_count(), 0u);
  EXPECT_EQ(no_setab.set_foreground(1), false);
  EXPECT_EQ(no_setab.reset_style(), true);
  ConsoleSink sgr_first = entry_with({{"sgr", "S%p1%d"}, {"op", "O"}});
  EXPECT_EQ(sgr_first.reset_style(), true);
  ConsoleSink op_last = entry_with({{"op", "O"}});
  EXPECT_EQ(op_last.reset_style(), true);
  ConsoleSink nothing = entry_with({});
  EXPECT_EQ(nothing.reset_style(), false);
  EXPECT_EQ(no_setab.pending(), "R");
  EXPECT_EQ(sgr_first.pending(), "S0");
  EXPECT_EQ(op_last.pending(), "O");
  EXPECT_EQ(nothing.pending(), "");

  // Both strings pop a value that was never pushed, so expansion fails and no partial output is
  // left behind.
  ConsoleSink broken = entry_with({{"setaf", "%d"}, {"setab", ""}, {"sgr0", "%+"}});
  EXPECT_FALSE(broken.set_foreground(1));
  EXPECT_FALSE(broken.reset_style());
  EXPECT_EQ(broken.pending(), "");

  ConsoleSink plain = ConsoleSink::plain();
  EXPECT_EQ(plain.set_foreground(1), false);
  EXPECT_EQ(plain.reset_style(), false);
}

TEST(ConsoleSink, FlushHandsEverythingOverOnceAndReportsErrors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ConsoleSink sink = ConsoleSink::styled(builtin_mintty_entry(), fds[1]);
  sink.write("a");
  ASSERT_TRUE(sink.set_foreground(1));
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.pending(), "");
  char buffer[16] = {};
  // One byte for "a" and five for ESC[31m. The buffer is larger than that, so bytes handed over
  // twice would raise the count.
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string_view(buffer, 6), "a\x1b[31m");
  ::close(fds[0]);
  ::close(fds[1]);

  // The descriptor was closed just above, so writing fails with EBADF. Opening another descriptor
  // before the flush could reuse the number and hide the failure.
  ConsoleSink closed = ConsoleSink::plain(fds[1]);
  closed.write("x");
  EXPECT_EQ(closed.flush().error(), std::errc::bad_file_descriptor);
  closed.write("y"); // the first error sticks
  EXPECT_EQ(closed.pending(), "");
  EXPECT_EQ(closed.flush().error(), std::errc::bad_file_descriptor);
}

TEST(ConsoleSink, ExpansionErrorKeepsWhatCameBeforeAndDropsTheRest) {
  TermCapabilities entry;
  entry.numbers.emplace("colors", 8);
  // An empty setab is enough for colours to work; only the reset string is broken.
  entry.strings = {{"setaf", "\x1b[3%p1%dm"}, {"setab", ""}, {"sgr0", "%+"}};
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ConsoleSink sink = ConsoleSink::styled(std::move(entry), fds[1]);
  sink.write("a ");
  ASSERT_TRUE(sink.set_foreground(2));
  sink.write("ok");
  EXPECT_FALSE(sink.reset_style());
  EXPECT_TRUE(sink.error());
  sink.write("dropped");
  EXPECT_FALSE(sink.set_foreground(1));
  const WriteResult flushed = sink.flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), sink.error());
  ::close(fds[1]);
  char buffer[32] = {};
  // The write end is already closed, so an empty pipe yields 0 here instead of blocking.
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string_view(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "a \x1b[32mok");
}

// A flush whose own write fails after an error was kept reports the kept one: the later error
// neither replaces it nor is lost in its place.
TEST(ConsoleSink, AFailedFlushAfterAKeptErrorReportsTheFirst) {
  TermCapabilities unexpandable;
  unexpandable.strings = {{"sgr0", "%+"}};
  const struct {
    const char* how;
    std::function<void(ConsoleSink&)> keep_error;
  } cases[] = {
      {"fail()",
       [](ConsoleSink& sink) { sink.fail(make_error_code(std::errc::not_enough_memory)); }},
      {"expansion", [](ConsoleSink& sink) { EXPECT_FALSE(sink.reset_style()); }},
  };
  for (const auto& c : cases) {
    // Writes to descriptor -1 fail with EBADF.
    ConsoleSink sink = ConsoleSink::styled(unexpandable, -1);
    sink.write("due before the error");
    c.keep_error(sink);
    const std::error_code first = sink.error();
    ASSERT_TRUE(first) << c.how;
    // The kept error must differ from the EBADF of the flush itself, or the checks below could not
    // tell which one was reported.
    ASSERT_NE(first, std::errc::bad_file_descriptor) << c.how;
    sink.fail(make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(sink.error(), first) << c.how;
    const WriteResult flushed = sink.flush();
    ASSERT_FALSE(flushed) << c.how;
    EXPECT_EQ(flushed.error(), first) << c.how;
    EXPECT_EQ(sink.error(), first) << c.how;
    EXPECT_EQ(sink.pending(), "") << c.how;
  }
}

TEST(ConsoleSink, DecidesColourByTheChoice) {
  RunOptions options;
  options.color_choice = ColorChoice::Always;
  options.no_capture = true;
  EXPECT_TRUE(decide_use_color(options));
  options.color_choice = ColorChoice::Never;
  options.no_capture = false;
  EXPECT_FALSE(decide_use_color(options));
  options.color_choice = ColorChoice::Auto;
  // Auto follows whether standard output is a terminal, which depends on how the test is run;
  // no_capture then turns colour off regardless, though it does not override Always.
  EXPECT_EQ(decide_use_color(options), ::isatty(STDOUT_FILENO) == 1);
  options.no_capture = true;
  EXPECT_FALSE(decide_use_color(options));
}

} // namespace
} // namespace vorn::runner

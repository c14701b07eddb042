/*
 * Checks that write_log_line appends one line per call to the log file, as "[seconds] text" and a
 * newline, under the base folder read from the environment. The text goes in byte for byte and
 * only the stamp is formatted. Other tests cover what happens to folders and files already in
 * place or missing, what happens when no base can be formed, and two threads writing at once. The
 * LogWriter fixture supplies the environment, temporary folder, folder() and log_path() that each
 * test uses.
 */
#include "log/log_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "log/log_writer_fixture.h"
#include "support/case_print.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using log_test::at;
using log_test::at_seconds;
using log_test::LogWriter;
using std::chrono::system_clock;
using test_support::read_file;
using test_support::ScopedCwd;
using test_support::TempDir;
using test_support::write_file;

// One case: the text and the clock reading handed to write_log_line, and the whole file expected
// after that single call.
struct LineCase {
  const char* name;
  std::string text;
  system_clock::time_point now;
  std::string expected;
};

// Used by gtest when a case fails; the clock is printed in milliseconds so sub-second readings
// such as 1999 ms stay visible.
void PrintTo(const LineCase& c, std::ostream* os) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(c.now.time_since_epoch()).count();
  test_support::print_fields(os, "text", test_support::literal(c.text), "clock_ms",
                             std::to_string(ms), "expected", test_support::literal(c.expected));
}

// Joins the fixture with the parameter interface, so each case runs against a fresh log under the
// fixture's folder.
class LogLine : public LogWriter, public testing::WithParamInterface<LineCase> {};

TEST_P(LogLine, ReachesTheFileByteForByte) {
  const auto& c = GetParam();
  logging::write_log_line(c.text, c.now);
  EXPECT_EQ(read_file(log_path()), c.expected);
}

// The stamp is whole seconds: 1999 ms gives 1, and any time before the epoch gives 0, as -86400 s
// and -500 ms both show. Newlines inside the text get no stamp of their own, a carriage return is
// kept, and bytes that are not UTF-8, a NUL among them, are written unchanged. The explicit length
// 3 and 8 keeps that NUL in both strings.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLine,
    testing::Values(
        LineCase{"Plain", "print_list: inicio", at_seconds(1700000000),
                 "[1700000000] print_list: inicio\n"},
        LineCase{"EmptyText", "", at_seconds(5), "[5] \n"},
        LineCase{"MultiLineContinuesWithoutStamp", "powershell rc=1 stderr=a\nb", at_seconds(7),
                 "[7] powershell rc=1 stderr=a\nb\n"},
        LineCase{"CarriageReturnKept", "a\r\nb", at_seconds(7), "[7] a\r\nb\n"},
        LineCase{"NonAsciiAsUtf8Bytes", "impresión \xE2\x82\xAC \xF0\x9F\x98\x80", at_seconds(7),
                 "[7] impresi\xC3\xB3n \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
        LineCase{"BytesThatAreNotUtf8", std::string("\xFF\x00\xC3", 3), at_seconds(7),
                 std::string("[7] \xFF\x00\xC3\n", 8)},
        LineCase{"SecondsAreTruncated", "x", at(std::chrono::milliseconds(1999)), "[1] x\n"},
        LineCase{"Epoch", "x", at_seconds(0), "[0] x\n"},
        LineCase{"Clock1969", "x", at_seconds(-86400), "[0] x\n"},
        LineCase{"JustBeforeEpoch", "x", at(std::chrono::milliseconds(-500)), "[0] x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An existing file is appended to, never truncated, and each call adds exactly one line after what
// is there.
TEST_F(LogWriter, AppendsBehindWhatIsThere) {
  ASSERT_TRUE(fs::create_directories(folder()));
  write_file(log_path(), "old line\n");
  logging::write_log_line("one", at_seconds(1));
  logging::write_log_line("two", at_seconds(2));
  EXPECT_EQ(read_file(log_path()), "old line\n[1] one\n[2] two\n");
}

TEST_F(LogWriter, StampsWithTheSystemClock) {
  // The writer's own clock: time() reads a coarser one, which can still show the second before.
  const auto seconds_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch())
        .count();
  };
  // Reading the clock just before and just after the call bounds the stamp from both sides.
  const long long before = seconds_now();
  logging::write_log_line("now");
  const long long after = seconds_now();
  const auto content = read_file(log_path());
  ASSERT_TRUE(content);
  ASSERT_TRUE(content->starts_with("[") && content->ends_with("] now\n")) << *content;
  // stoll reads the digits after the opening bracket and stops at the closing one.
  const long long stamp = std::stoll(content->substr(1));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

// With all three variables unset no base folder can be formed, and nothing is written anywhere,
// not even into the working folder.
TEST_F(LogWriter, NoBaseFolderWritesNothingAnywhere) {
  env_.unset("LOCALAPPDATA");
  env_.unset("XDG_DATA_HOME");
  env_.unset("HOME");
  ScopedCwd cwd(tmp_.path());
  logging::write_log_line("lost", at_seconds(1));
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
}

// An empty LOCALAPPDATA is kept as it is, so the log lands relative to the working folder, which
// is moved into the temporary folder here.
TEST_F(LogWriter, EmptyBaseIsTheCurrentFolder) {
  env_.set("LOCALAPPDATA", "");
  ScopedCwd cwd(tmp_.path());
  logging::write_log_line("here", at_seconds(1));
  EXPECT_EQ(read_file(log_path()), "[1] here\n");
}

// A base that already ends in a separator still gives the same log path.
TEST_F(LogWriter, BaseEndingWithSeparator) {
  env_.set("LOCALAPPDATA", tmp_.path() + "/");
  logging::write_log_line("x", at_seconds(1));
  EXPECT_EQ(read_file(log_path()), "[1] x\n");
}

// The base is looked up anew on each call: after the variable changes, the second line goes only
// to the new folder.
TEST_F(LogWriter, BaseIsReadOnEveryCall) {
  TempDir other;
  logging::write_log_line("first", at_seconds(1));
  env_.set("LOCALAPPDATA", other.path());
  logging::write_log_line("second", at_seconds(2));
  EXPECT_EQ(read_file(log_path()), "[1] first\n");
  EXPECT_EQ(read_file(other / "NUVRO/pos-desktop.log"), "[2] second\n");
}

// Both the removed folder and the removed file are created again on the next call, starting empty.
TEST_F(LogWriter, DeletedFolderOrFileIsMadeAgain) {
  logging::write_log_line("a", at_seconds(1));
  fs::remove_all(folder());
  logging::write_log_line("b", at_seconds(2));
  EXPECT_EQ(read_file(log_path()), "[2] b\n");
  fs::remove(log_path());
  logging::write_log_line("c", at_seconds(3));
  EXPECT_EQ(read_file(log_path()), "[3] c\n");
}

// When a regular file sits where the folder should be, the write fails quietly and the file keeps
// its content.
TEST_F(LogWriter, FileWhereTheFolderShouldBeIsLeftAlone) {
  write_file(folder(), "not a folder");
  logging::write_log_line("x", at_seconds(1));
  EXPECT_EQ(read_file(folder()), "not a folder");
  EXPECT_TRUE(fs::is_regular_file(folder()));
}

// A folder at the log path is not written into and is left empty.
TEST_F(LogWriter, FolderWhereTheFileShouldBeIsLeftAlone) {
  ASSERT_TRUE(fs::create_directories(log_path()));
  logging::write_log_line("x", at_seconds(1));
  EXPECT_TRUE(fs::is_empty(log_path()));
}

TEST_F(LogWriter, TwoThreadsAtOnceLoseNoText) {
  constexpr int kLines = 400;
  const auto text = [](char who, int i) {
    return std::string("thread-") + who + " line " + std::to_string(1000 + i);
  };
  const auto writer = [&](char who) {
    for (int i = 0; i < kLines; ++i) logging::write_log_line(text(who, i), at_seconds(9));
  };
  std::thread a(writer, 'A');
  std::thread b(writer, 'B');
  a.join();
  b.join();

  const auto content = read_file(log_path());
  ASSERT_TRUE(content);
  std::size_t expected_size = 0;
  for (const char who : {'A', 'B'}) {
    std::size_t from = 0;
    for (int i = 0; i < kLines; ++i) {
      const std::string piece = text(who, i);
      // Each line costs the 5 bytes of "[9] \n" plus its text; 800 lines of exactly that size
      // leave no room for torn or doubled writes.
      expected_size += std::string("[9] \n").size() + piece.size();
      // Whole, and in the order the thread wrote it.
      const std::size_t found = content->find(piece, from);
      ASSERT_NE(found, std::string::npos) << piece;
      // The next search starts after this piece, so one thread's lines must appear in the order it
      // wrote them.
      from = found + piece.size();
    }
  }
  EXPECT_EQ(content->size(), expected_size);
}

}  // namespace

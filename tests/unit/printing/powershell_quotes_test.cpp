/*
 * Checks the two halves of PowerShell single-quoted literals. escape_single_quotes doubles the
 * apostrophe and each of the typographic single marks U+2018 to U+201B. read_single_quoted starts
 * just after the opening mark, takes a doubled pair as one mark and keeps the pair's second mark
 * even when the two differ. It stops at the first lone mark, leaving the view on that mark, and
 * fails when no lone mark ends the text. The round-trip test ties the two together: escaped text
 * followed by a closing quote reads back unchanged, with the rest left in place.
 */
#include "printing/powershell_quotes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using printing::escape_single_quotes;
using printing::read_single_quoted;

// The five marks that end a single-quoted literal, in UTF-8.
const std::string kApostrophe = "'";
const std::string kLeft = "\xE2\x80\x98";      // U+2018
const std::string kRight = "\xE2\x80\x99";     // U+2019
const std::string kLow = "\xE2\x80\x9A";       // U+201A
const std::string kReversed = "\xE2\x80\x9B";  // U+201B

// Each mark is doubled as itself rather than turned into an apostrophe, so one right mark becomes
// two right marks.
TEST(EscapeSingleQuotes, DoublesEachOfTheFiveMarksByItself) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Bob's printer", "Bob''s printer"},
      {"Bob" + kRight + "s", "Bob" + kRight + kRight + "s"},
      {kLeft + "x" + kLow + "y" + kReversed,
       kLeft + kLeft + "x" + kLow + kLow + "y" + kReversed + kReversed},
      {"x" + kRight + "+$(calc.exe)+" + kRight,
       "x" + kRight + kRight + "+$(calc.exe)+" + kRight + kRight},
      {kApostrophe + kRight + kApostrophe, "''" + kRight + kRight + "''"},
      {"", ""},
      {"C:\\Users\\O'Brien\\AppData", "C:\\Users\\O''Brien\\AppData"},
      // Neighbours of the marks and the double quotes stay as they are.
      {"\xE2\x80\x97\xE2\x80\x9C\xE2\x80\x9D\"`", "\xE2\x80\x97\xE2\x80\x9C\xE2\x80\x9D\"`"},
      // A lone lead byte at the end is no mark.
      {"a\xE2\x80", "a\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_single_quotes(c.in), c.out) << c.in;
}

TEST(ReadSingleQuoted, TakesTheSecondMarkOfEachPairAndEndsAtALoneOne) {
  struct Case {
    const char* what;
    std::string in;  // after the opening mark
    std::string content;
    std::string rest;  // from the closing mark on
  };
  const Case cases[] = {
      {"plain", "Recibos'", "Recibos", "'"},
      {"doubled apostrophe", "Bob''s'", "Bob's", "'"},
      {"doubled right mark", "Bob" + kRight + kRight + "s'", "Bob" + kRight + "s", "'"},
      {"a mixed pair keeps its second mark", "a" + kRight + "'b" + kApostrophe + kLeft + "c'",
       "a'b" + kLeft + "c", "'"},
      {"each of the typographic marks ends it", "x" + kLeft + ",y", "x", kLeft + ",y"},
      {"U+2019", "x" + kRight + "+$(calc.exe)+" + kRight + "'", "x",
       kRight + "+$(calc.exe)+" + kRight + "'"},
      {"U+201A", "x" + kLow, "x", kLow},
      {"U+201B", "x" + kReversed + "; y'", "x", kReversed + "; y'"},
      {"three in a row: a pair, then the end", "a'''", "a'", "'"},
      {"empty", "'", "", "'"},
      {"not a mark", "\xE2\x80\x9C\xE2\x80\x9D'", "\xE2\x80\x9C\xE2\x80\x9D", "'"},
  };
  for (const auto& c : cases) {
    std::string_view rest = c.in;
    std::string content;
    // read_single_quoted advances rest in place and returns whether a closing mark was found; on
    // success rest starts at that mark.
    ASSERT_TRUE(read_single_quoted(rest, content)) << c.what;
    EXPECT_EQ(content, c.content) << c.what;
    EXPECT_EQ(rest, c.rest) << c.what;
  }
  // None of these has a lone closing mark: "a''" reads one escaped apostrophe and runs out, and
  // two right marks are one escaped mark.
  for (const auto& unterminated : {std::string("abc"), std::string("a''"), kRight + kRight}) {
    std::string_view rest = unterminated;
    std::string content;
    EXPECT_FALSE(read_single_quoted(rest, content)) << unterminated;
  }
}

TEST(ReadSingleQuoted, GivesBackWhatEscapingWrote) {
  const std::string texts[] = {
      "Bob's printer",
      "x" + kRight + "+$(calc.exe)+" + kRight,
      kApostrophe + kLeft + kRight + kLow + kReversed,
      kRight + kRight + kRight,
      "'" + kRight + "'" + kLeft,
      "Cocina-\xC3\xB1"
      "and\xC3\xBA",
      "",
  };
  for (const auto& text : texts) {
    // A lone apostrophe and more script follow the escaped text, so the reader must stop exactly
    // at the first unescaped mark and leave ', 'next' behind.
    const std::string script = escape_single_quotes(text) + "', 'next'";
    std::string_view rest = script;
    std::string content;
    ASSERT_TRUE(read_single_quoted(rest, content)) << text;
    EXPECT_EQ(content, text);
    EXPECT_EQ(rest, "', 'next'") << text;
  }
}

}  // namespace

#include "printing/name_list_form.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string name;
  // name holds the input bytes, and std::string keeps an embedded NUL that a C string would cut
  // off.
  const char* written;  // between the quotes
};

TEST(NameListForm, EscapesWhatALogLineWouldHide) {
  const Case cases[] = {
      {"EPSON TM-T20", "EPSON TM-T20"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\tb", "a\\tb"},
      {"a\rb", "a\\rb"},
      {"a\nb", "a\\nb"},
      {std::string("a\0b", 3), "a\\0b"},
      {"a\x1b"
       "b",
       "a\\u{1b}b"},
      {"a\x7f", "a\\u{7f}"},
      {"zero\u200bwidth", "zero\\u{200b}width"},  // format character
      {"e\u0301", "e\\u{301}"},                   // combining accent after a letter
      {"\u0301", "\\u{301}"},
      {"priv\ue000", "priv\\u{e000}"},  // private use
      {"un\u0378", "un\\u{378}"},       // unassigned
      {"nb\u00a0sp", "nb\\u{a0}sp"},    // separator other than the space
      {"line\u2028", "line\\u{2028}"},
      {"\U000F0000", "\\u{f0000}"},  // supplementary private use
      {"Cocina é", "Cocina é"},      // letters as they are
      {"Bob's", "Bob's"},
      {"\\\\srv\\cola", "\\\\\\\\srv\\\\cola"},
      {"ticket/€", "ticket/€"},
      {"bad\xff", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is listed on its own, so the expected output is written wrapped in [" and "].
    EXPECT_EQ(printing::name_list_form({c.name}), std::string("[\"") + c.written + "\"]");
  }
}

TEST(NameListForm, ListsAreBracketedAndCommaSpaced) {
  EXPECT_EQ(printing::name_list_form({}), "[]");
  EXPECT_EQ(printing::name_list_form({"/dev/ttyS0", "", "/dev/ttyUSB0"}),
            R"(["/dev/ttyS0", "", "/dev/ttyUSB0"])");
}

}  // namespace

/*
 * Checks the printer list. collect_queue_names turns command output into one trimmed name per
 * non-blank line. make_serial_entries builds entries whose id and name are both the port name,
 * with transport serial. list_entry_names reads the names back in order. write_printer_list_json
 * appends a compact JSON array of id, name and transport objects to whatever the string already
 * holds.
 */
#include "printing/printer_list.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(CollectQueueNames, OneNamePerNonBlankLine) {
  struct Case {
    const char* why;
    std::string output;
    Names names;
  } cases[] = {
      {"nothing", "", {}},
      {"plain lines", "A\nB\n", {"A", "B"}},
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"last line without end", "A\r\nB", {"A", "B"}},
      {"blank and space-only lines", "\n  \nA\n\t \r\n\r\nB\n\n", {"A", "B"}},
      {"names trimmed of Unicode white space", "  A  \r\n\u3000B\u00a0\n", {"A", "B"}},
      {"inner spaces kept", "Cocina 1\n", {"Cocina 1"}},
      {"two equal lines", "A\nA\n", {"A", "A"}},
      {"lone CR inside a line", "A\rB\n", {"A\rB"}},
  };
  // Only LF splits lines; a CR just before it is dropped, while a lone CR inside a line stays part
  // of the name, and duplicate names are kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(printing::collect_queue_names(c.output), c.names);
  }
}

TEST(PrinterList, SerialEntriesUseThePortNameForBoth) {
  // An empty port name still makes an entry; the list is not filtered.
  auto entries = printing::make_serial_entries({"/dev/ttyUSB0", ""});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "/dev/ttyUSB0");
  EXPECT_EQ(entries[0].name, "/dev/ttyUSB0");
  EXPECT_EQ(entries[0].transport, "serial");
  EXPECT_EQ(entries[1].id, "");
  EXPECT_EQ(printing::list_entry_names(entries), (Names{"/dev/ttyUSB0", ""}));
}

TEST(WritePrinterListJson, CompactObjectsInKeyOrder) {
  std::string out;
  printing::write_printer_list_json({}, out);
  EXPECT_EQ(out, "[]");

  // The writer appends rather than replaces, so the prefix must survive.
  out = "prefix:";
  printing::write_printer_list_json({{"COM3", "COM3", "serial"},
                                     {"windows:\\\\srv\\q \"1\"", "\\\\srv\\q \"1\"", "windows"},
                                     {"windows:a\b\t\n\f\r\x01\x1f/\x7f é", "x", "windows"}},
                                    out);
  EXPECT_EQ(out,
            R"(prefix:[{"id":"COM3","name":"COM3","transport":"serial"},)"
            R"({"id":"windows:\\\\srv\\q \"1\"","name":"\\\\srv\\q \"1\"","transport":"windows"},)"
            "{\"id\":\"windows:a\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f é\",\"name\":\"x\","
            "\"transport\":\"windows\"}]");
}

}  // namespace

/*
 * Checks the saved printer choice. printer_config_json writes the id as a compact {"last":...}
 * object, and read_printer_config_json reads it back under a strict JSON grammar. Reading accepts
 * an object with at most one last member holding a string or null, or an array of one string or
 * null. Other members are checked only against the grammar, so huge numbers and lone surrogates in
 * them pass. Duplicate last keys, other value types, a byte order mark, non-JSON white space,
 * trailing bytes including NUL, invalid UTF-8, raw controls in strings and an id that is not valid
 * text are all refused. find_printer_by_id returns the first exact id match or null.
 */
#include "printing/printer_choice.h"

#include <gtest/gtest.h>

namespace {

using printing::printer_config_json;
using printing::read_printer_config_json;

TEST(PrinterConfigJson, WrittenByteForByte) {
  EXPECT_EQ(printer_config_json("COM3"), R"({"last":"COM3"})");
  // The { plus "last" plus : make 8 bytes, "COM3" adds 6 and } adds 1, giving 15, so no spaces or
  // newline are written.
  EXPECT_EQ(printer_config_json("COM3").size(), 15u);
  EXPECT_EQ(printer_config_json("windows:Bob \"T\" \\\\srv\x1b Cocina é"),
            "{\"last\":\"windows:Bob \\\"T\\\" \\\\\\\\srv\\u001b Cocina \xC3\xA9\"}");
  EXPECT_EQ(printer_config_json(""), R"({"last":""})");
}

TEST(ReadPrinterConfigJson, ReadsBackWhatItWrites) {
  // The ids mix characters the writer escapes with ones it leaves raw (DEL, slash, é); each must
  // read back unchanged.
  for (const std::string id : {"COM3", "windows:a\"b\\c\x1b\x7f/é\t", "", "/dev/ttyUSB0"}) {
    auto config = read_printer_config_json(printer_config_json(id));
    ASSERT_TRUE(config) << id;
    EXPECT_EQ(config->last, std::optional<std::string>(id));
  }
}

TEST(ReadPrinterConfigJson, AcceptedDocuments) {
  struct Case {
    std::string text;
    std::optional<std::string> last;
  } cases[] = {
      {R"({"last":"COM3"})", "COM3"},
      {R"(["COM3"])", "COM3"},
      {R"({"a":[1,{"last":2}],"last":"COM3","z":{"x":null}})", "COM3"},
      {R"({"z":true,"last":"COM3"})", "COM3"},
      {" \t\r\n{ \"last\" : \"COM3\" }\n\r\t ", "COM3"},
      {R"({"l\u0061st":"COM3"})", "COM3"},
      {R"({"last":"C\u004fM3"})", "COM3"},
      {R"({"last":""})", ""},
      {R"({"last":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"Last":"COM3","last ":"x"})", std::nullopt},
      {R"([null])", std::nullopt},
      // Skipped members are only held to the grammar: nothing in them is converted or decoded.
      {R"({"x":1e400,"last":"COM3"})", "COM3"},
      {R"({"x":-1e-400,"last":"COM3"})", "COM3"},
      {R"({"x":"\ud800","last":"COM3"})", "COM3"},
      {R"({"\udc00":[{"y":"\udfff\ud800"}],"last":"COM3"})", "COM3"},
      {R"({"x":123456789012345678901234567890,"last":"COM3"})", "COM3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A document with no usable last member still parses; in that case only last is empty.
    auto config = read_printer_config_json(c.text);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->last, c.last);
  }
}

TEST(ReadPrinterConfigJson, RefusedDocuments) {
  const std::string refused[] = {
      R"({"last":"COM3","last":"COM4"})",
      R"({"last":null,"last":"COM4"})",
      R"({"last":3})",
      R"({"last":true})",
      R"({"last":["COM3"]})",
      R"({"last":{}})",
      R"([])",
      R"(["COM3","COM4"])",
      R"([3])",
      R"([["COM3"]])",
      R"("COM3")",
      "3",
      "true",
      "null",
      "",
      " \n\t ",
      "\xEF\xBB\xBF{\"last\":\"COM3\"}",
      R"({"last":"COM3"}x)",
      R"({"last":"COM3"}{})",
      R"({"last":"COM3",})",
      R"({'last':'COM3'})",
      "{\"last\":\"COM3\"} /* */",
      "\f{\"last\":\"COM3\"}",
      "\xC2\xA0{\"last\":\"COM3\"}",
      "{\"last\":\"\xff\"}",
      "{\"last\":\"a\nb\"}",
      R"({"last":"COM3")",
      // A NUL does not end the document; it is a byte no document holds.
      std::string("{\"last\":\"COM3\"}\0", 16),
      std::string("{\"last\":\"COM3\"}\0x", 17),
      std::string("{\"last\":\"COM3\"}\0{\"last\":\"COM4\"}", 31),
      std::string("{\"last\":\"CO\0M3\"}", 16),
      // The chosen id itself must be text.
      R"({"last":"COM3\ud800"})",
      R"(["\udc00"])",
      R"({"x":1e400,"last":1e400})",
      R"({"x":[1,],"last":"COM3"})",
      R"({"x":01,"last":"COM3"})",
      R"({"x":"\x","last":"COM3"})",
      R"({"x":[}],"last":"COM3"})",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    // Each of these makes the whole read fail, not just leave last empty.
    EXPECT_FALSE(read_printer_config_json(text));
  }
}

// A skipped member nested 100000 brackets deep; the reader must track that depth without one call
// frame per level.
TEST(ReadPrinterConfigJson, DeepNestingIsReadWithoutRecursion) {
  std::string deep =
      R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"last":"COM3"})";
  auto config = read_printer_config_json(deep);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->last, std::optional<std::string>("COM3"));
}

TEST(FindPrinterById, FirstExactMatchOnly) {
  const std::vector<printing::PrinterInfo> list = {
      {"COM3", "COM3", "serial"}, {"windows:A", "A", "windows"}, {"COM3", "second", "serial"}};
  // Two entries share the id COM3, and the first one's address comes back, so a later duplicate
  // never shadows it.
  EXPECT_EQ(printing::find_printer_by_id(list, "COM3"), &list[0]);
  EXPECT_EQ(printing::find_printer_by_id(list, "windows:A"), &list[1]);
  // Matching is exact: no case folding, no trimming, and the display name A is not an id.
  for (const char* id : {"com3", " COM3", "COM3 ", "", "A", "windows:a"}) {
    EXPECT_EQ(printing::find_printer_by_id(list, id), nullptr) << id;
  }
  EXPECT_EQ(printing::describe_printer_config(), "struct PrinterConfig");
}

}  // namespace

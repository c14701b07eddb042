// The one reading of JSON texts from outside: what it refuses that the JSON library alone would
// take, how deep a built document may nest, and the outline that builds nothing.

#include "common/json_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using common::JsonItem;
using common::JsonKind;

// Builds `levels` nested empty arrays, so arrays(2) is "[[]]" and the nesting depth equals
// `levels`.
std::string arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Builds `levels` objects, each holding the next under the key "x" with 1 innermost, so objects(2)
// is {"x":{"x":1}}.
std::string objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"x\":";
  return text + "1" + std::string(levels, '}');
}

// Each case must be refused with exactly the message given. The explicit lengths keep the NUL
// bytes, which building from a plain char pointer would cut off. The NUL sits at the end, between
// two documents, at the start and inside a string. The 1e400 case lies outside the double range
// and is refused as not a JSON document, like trailing text, a second document or an empty text.
TEST(ReadJson, RefusesWhatTheLibraryWouldReadAsAShorterOrOtherText) {
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {std::string("{\"a\":1}\0", 8), "a NUL byte in the text"},
      {std::string("{\"a\":1}\0{\"b\":2}", 15), "a NUL byte in the text"},
      {std::string("\0{}", 3), "a NUL byte in the text"},
      {std::string("{\"a\":\"\0\"}", 9), "a NUL byte in the text"},
      {"\xEF\xBB\xBF{\"a\":1}", "a byte-order mark before the document"},
      {"{\"a\":1} x", "not a JSON document"},
      {"{\"a\":1}{}", "not a JSON document"},
      {"", "not a JSON document"},
      {"{\"a\":1e400}", "not a JSON document"},
      {arrays(129), "arrays and objects nest deeper than 128 levels"},
      {objects(129), "arrays and objects nest deeper than 128 levels"},
      {arrays(200000), "arrays and objects nest deeper than 128 levels"},
      // The nesting is refused before the text after it is looked at.
      {"[" + objects(200000), "arrays and objects nest deeper than 128 levels"},
  };
  // The trace keeps only the first 40 bytes so the 200000-level cases do not flood the output.
  // ASSERT_FALSE stops the case before error() is read from a result that did not fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto read = common::read_json(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.why);
  }
}

// 128 levels is the deepest accepted, one short of the 129 refused above. The other texts cover
// surrounding whitespace, an escaped NUL (allowed, unlike a raw NUL byte) and a negative number
// with an exponent. Each result must equal what nlohmann::json::parse builds from the same text.
TEST(ReadJson, ReadsDocumentsUpToTheNestingLimit) {
  for (const std::string& text :
       {arrays(128), objects(128), std::string(" {\"a\":[1,\"b\",null]}\n"),
        std::string("\"\\u0000\""), std::string("-0.5e3")}) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto read = common::read_json(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), nlohmann::json::parse(text));
  }
}

// One item handed to the outline callback, with name and value held as owned strings so they
// outlive the callback.
struct Seen {
  std::string name;
  JsonKind kind;
  std::string value;
  bool operator==(const Seen&) const = default;
};

// Runs outline_json over `text`, stores its result through `outline`, which must not be null, and
// returns the items in the order the callback received them. The std::string copies keep each name
// and value after the call returns.
std::vector<Seen> items_of(std::string_view text, common::Result<common::JsonOutline>* outline) {
  std::vector<Seen> seen;
  *outline = common::outline_json(text, [&](const JsonItem& item) {
    seen.push_back({std::string(item.name), item.kind, std::string(item.value)});
  });
  return seen;
}

// Top-level members come back exactly as written. Names keep their quotes and escapes, and values
// are the raw text spans. These include 1e400, which read_json refuses, and a lone surrogate
// escape. Depth 3 counts the object, the array under "c" and the object inside it.
TEST(OutlineJson, GivesTheOutermostItemsAsWrittenAndNothingDeeper) {
  // Starts as a failure, so an outline_json that never assigned it would fail the ASSERT below.
  common::Result<common::JsonOutline> outline = common::fail("not run");
  const auto members =
      items_of(R"( { "a" : 1e400 , "\u0062":"\ud800", "c":[ {"d":2} ],"e":{},"f":null,"g":true } )",
               &outline);
  ASSERT_TRUE(outline) << outline.error();
  EXPECT_EQ(outline->kind, JsonKind::Object);
  EXPECT_EQ(outline->depth, 3u);
  const std::vector<Seen> expected_members = {
      {R"("a")", JsonKind::Number, "1e400"},
      {R"("\u0062")", JsonKind::String, R"("\ud800")"},
      {R"("c")", JsonKind::Array, R"([ {"d":2} ])"},
      {R"("e")", JsonKind::Object, "{}"},
      {R"("f")", JsonKind::Null, "null"},
      {R"("g")", JsonKind::Boolean, "true"},
  };
  EXPECT_EQ(members, expected_members);

  // Array elements come with an empty name, and the number keeps its upper-case E and plus sign as
  // written.
  const auto elements = items_of(R"([[],"x",-0.5E+3])", &outline);
  ASSERT_TRUE(outline) << outline.error();
  EXPECT_EQ(outline->kind, JsonKind::Array);
  const std::vector<Seen> expected_elements = {{"", JsonKind::Array, "[]"},
                                               {"", JsonKind::String, "\"x\""},
                                               {"", JsonKind::Number, "-0.5E+3"}};
  EXPECT_EQ(elements, expected_elements);

  // A scalar document has no members or elements, so the callback never runs and the depth is 0.
  EXPECT_TRUE(items_of(" \"text\" ", &outline).empty());
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->kind, JsonKind::String);
  EXPECT_EQ(outline->depth, 0u);
}

// 500000 levels is far past read_json's limit of 128, yet the outline must accept it. Depth 500001
// is the outer object plus the 500000 levels inside. Getting exactly two items shows the outline
// comes back to the top level after the deep value and still reports "k".
TEST(OutlineJson, PassesAnyNestingWithoutRecursion) {
  for (const std::string& deep : {arrays(500000), objects(500000)}) {
    common::Result<common::JsonOutline> outline = common::fail("not run");
    const auto items = items_of("{\"deep\":" + deep + ",\"k\":\"v\"}", &outline);
    ASSERT_TRUE(outline) << outline.error();
    EXPECT_EQ(outline->depth, 500001u);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], (Seen{"\"k\"", JsonKind::String, "\"v\""}));
  }
}

// Each text breaks the JSON grammar: it is unclosed, has trailing commas or mismatched brackets,
// or has bad names, numbers, escapes, literals or a second document. It may also start with a form
// feed, a no-break space or a byte-order mark, none of which is JSON whitespace, or hold a raw
// NUL. The last case closes 100001 opened arrays with "}", so a mismatch is caught even far down.
TEST(OutlineJson, RefusesWhatTheGrammarDoesNot) {
  const std::string refused[] = {
      "",
      "   ",
      "{",
      "{\"a\":1",
      "[1,]",
      "{\"a\":1,}",
      "[}",
      "{]",
      "{\"a\"}",
      "{\"a\" 1}",
      "{a:1}",
      "{'a':1}",
      "[01]",
      "[1.]",
      "[.5]",
      "[1e]",
      "[+1]",
      "[-]",
      "[\"\\x\"]",
      "[\"\\u12G4\"]",
      "[\"a\nb\"]",
      "[\"abc]",
      "[tru]",
      "[nul]",
      "[] []",
      "\f[]",
      "\xC2\xA0[]",
      "\xEF\xBB\xBF[]",
      std::string("[]\0", 3),
      std::string("[\"\0\"]", 5),
      "[" + arrays(100000) + "}",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(common::outline_json(text, [](const JsonItem&) {}));
  }
}

TEST(JsonStringText, UnescapesTextsThatFitAndNothingElse) {
  const struct {
    std::string token;
    std::size_t max_bytes;
    std::optional<std::string> text;
  } cases[] = {
      {R"("last")", 4, "last"},
      {R"("l\u0061st")", 4, "last"},
      {R"("\ud83d\ude00")", 4, "\xF0\x9F\x98\x80"},
      {R"("a\"b\\c\/\n")", 10, "a\"b\\c/\n"},
      {R"("")", 0, ""},
      {R"("lasts")", 4, std::nullopt},
      {R"("l\u0061sts")", 4, std::nullopt},
      {R"("\ud800")", 4, std::nullopt},
      {R"("x\udc00")", 4, std::nullopt},
      {"\"\xff\"", 4, std::nullopt},
      {"\"" + std::string(1000, 'a') + "\"", 4, std::nullopt},
      {"5", 4, std::nullopt},
      {"\"a\"b\"", 4, std::nullopt},
      {"\"ab", 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 40));
    EXPECT_EQ(common::json_string_text(c.token, c.max_bytes), c.text);
  }
}

}  // namespace

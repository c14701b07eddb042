// The readers of a page message: whenever the fast one reads a text, it reads it exactly as the
// full one does, and the outline, which admission reads the call's name and document from, reads
// them as the full one does, so no text gets two decisions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_call.h"

namespace {

// Renders every field both readers produce into one line, so a mismatch shows which part differs.
// An absent document prints "(none)" and a bytes payload prints only "bytes". JSON args are dumped
// compactly with invalid UTF-8 replaced, so the dump cannot throw on the odd texts below.
std::string describe(const shell::Envelope& e) {
  std::string text = "key=" + std::string(e.key) + " document=";
  text += e.document ? std::string(*e.document) : "(none)";
  text += " command=" + e.command + " args=";
  text += e.args.kind == shell::Payload::Kind::Bytes
              ? "bytes"
              : e.args.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text;
}

// Builds every combination of key, document, command, args, leading text and trailing text:
// 2·4·6·24·3·5 = 17280 bodies. For each body the fast reader accepts, the full reader must accept
// it too and yield the same fields and args. Bodies the fast reader declines are skipped, so it
// may decline anything.
TEST(Envelope, TheFastReaderReadsEveryTextItTakesAsTheFullReaderDoes) {
  // Keys are quoted 64-character strings that differ only in their letter.
  const std::string key = "\"" + std::string(64, 'a') + "\"";
  const std::vector<std::string> keys = {key, "\"" + std::string(64, 'b') + "\""};
  // A plain address, the same address with escaped slashes, a lone high-surrogate escape, and a
  // raw lead byte cut off by the closing quote.
  const std::vector<std::string> documents = {
      "\"https://nuvro.example/restaurant-pos\"", "\"https:\\/\\/nuvro.example\\/restaurant-pos\"",
      "\"https://nuvro.example/\\ud800\"", "\"https://nuvro.example/\xc3\""};
  const std::vector<std::string> commands = {
      "\"app_version\"", "\"\\u0061pp_version\"", "\"app\\ud800\"", "\"app\xff\"", "7", "\"\""};
  // Whitespace and a byte-order mark around an object, embedded NULs (kept by the explicit
  // lengths, which a plain literal would cut at the NUL), non-objects, a number beyond double
  // range, missing or surplus braces, text that adds members after "a" (one of them a second "c"),
  // and an empty value.
  const std::vector<std::string> args = {"{}",
                                         " {} ",
                                         "\n{}\t",
                                         "\xEF\xBB\xBF{}",
                                         " \xEF\xBB\xBF{}",
                                         std::string("{}\0", 3),
                                         std::string("{\"m\":\"\0\"}", 9),
                                         "{\"level\":\"i\",\"message\":\"m\"}",
                                         "{\"message\":\"\\ud800\"}",
                                         "{\"message\":\"\xff\"}",
                                         "{\"m\":\"\\u0000\"}",
                                         "[]",
                                         "7",
                                         "\"t\"",
                                         "null",
                                         "1e400",
                                         "-0",
                                         "{",
                                         "{}}",
                                         "{},\"z\":1",
                                         "{},\"c\":\"other\"",
                                         "",
                                         "{\"a\":{}}",
                                         "{\"k\":1}"};
  // Text placed before and after the outer object: a byte-order mark, whitespace, a NUL and a
  // stray closing brace.
  const std::vector<std::string> prefixes = {"", "\xEF\xBB\xBF", " "};
  const std::vector<std::string> suffixes = {"", std::string("\0", 1), " ", "}", "\n"};

  int fast_reads = 0, messages = 0;
  for (const auto& k : keys) {
    for (const auto& u : documents) {
      for (const auto& c : commands) {
        for (const auto& a : args) {
          for (const auto& prefix : prefixes) {
            for (const auto& suffix : suffixes) {
              // The args text goes in raw, so a malformed one breaks the whole body or changes
              // which members it holds.
              std::string body = prefix;
              body.append("{\"k\":").append(k).append(",\"u\":").append(u);
              body.append(",\"c\":").append(c).append(",\"a\":").append(a).append("}");
              body.append(suffix);
              ++messages;
              const auto fast = shell::read_envelope_fast(body);
              if (!fast) continue;
              ++fast_reads;
              const auto full = shell::read_envelope_full(body);
              // A body the fast reader accepts but the full reader rejects fails outright; the
              // message shows both readings.
              ASSERT_TRUE(full.has_value())
                  << body << "\nfast: " << describe(*fast) << "\nfull: " << full.error();
              EXPECT_EQ(describe(*fast), describe(full.value())) << body;
              // Compared as values too, because describe() hides a bytes payload's args and
              // replaces invalid UTF-8 when dumping.
              EXPECT_EQ(fast->args.json, full->args.json) << body;
            }
          }
        }
      }
    }
  }
  // The generated texts hold enough of the page's own shape for the comparison to mean something.
  EXPECT_GT(fast_reads, static_cast<int>(args.size()) * 2) << fast_reads << " of " << messages;
}

TEST(Envelope, TheOutlineReadsNameAndDocumentAsTheFullReaderDoes) {
  const std::string k = "\"" + std::string(64, 'a') + "\"";
  const std::vector<std::string> texts = {
      "\"app_version\"",
      "\"\\u0061pp_version\"",
      "\"https:\\/\\/nuvro.example\\/restaurant-pos\"",
      "\"https://nuvro.example/\\ud800\"",
      "\"\\udc00\\ud800x\\ud83d\\ude00\"",
      "\"https://nuvro.example/\xc3\"",
      "\"app\xff\xfe\"",
      "\"\\u0000\\n\\\"\\\\\"",
      "\"\"",
      // Not strings: a name stands as its JSON text (as written, which is what the page's
      // JSON.stringify writes), a document is none.
      "7",
      "null",
      "[\"app_version\",{\"a\":[]}]",
      "[\"\xff\"]",
  };
  // How each message names its members; "@u" and "@c" stand for the two texts.
  const std::vector<std::string> shapes = {
      "{\"k\":" + k + ",\"u\":@u,\"c\":@c,\"a\":{}}",
      "{\"c\":@c,\"a\":[1],\"u\":@u,\"k\":" + k + "}",
      "{\"\\u006b\":" + k + ",\"\\u0075\":@u,\"\\u0063\":@c,\"b\":\"AAAA\"}",
      "{\"k\":" + k + ",\"u\":1,\"c\":\"x\",\"u\":@u,\"\\u0063\":@c}",
      "{\"k\":" + k + ",\"u\":@u,\"c\":@c,\"u\":[],\"a\":{\"c\":1,\"u\":\"v\"}}",
      "{\"k\":" + k + ",\"a\":{}}",
  };
  for (const auto& shape : shapes) {
    for (const auto& u : texts) {
      for (const auto& c : texts) {
        std::string body = shape;
        // Each placeholder occurs at most once, and the last layout has none, so it stays as
        // written.
        if (const auto at = body.find("@u"); at != std::string::npos) body.replace(at, 2, u);
        if (const auto at = body.find("@c"); at != std::string::npos) body.replace(at, 2, c);
        auto outline = shell::outline_envelope(body);
        const auto full = shell::read_envelope_full(body);
        // Both readers must accept every body, including those whose texts are not valid UTF-8 or
        // not strings.
        ASSERT_TRUE(outline.has_value()) << body;
        ASSERT_TRUE(full.has_value()) << body;
        EXPECT_EQ(shell::outline_command(*outline), full->command) << body;
        std::string storage;
        // The document is read with a buffer owned here, which stays alive through the comparison.
        EXPECT_EQ(shell::outline_document(*outline, storage), full->document) << body;
        // The key is compared with its raw JSON text, quotes included.
        EXPECT_EQ(outline->key, std::optional<std::string_view>(k)) << body;
      }
    }
  }
}

}  // namespace

#pragma once
// The one reading of every JSON text that comes from outside the program: a page's message, an
// update service's answer, the saved printer choice. Strict RFC 8259, one document and nothing
// after it but white space; no NUL anywhere, not even where the grammar would end the text (the
// JSON library reads a NUL as the end of its input), and no byte-order mark (the library would
// skip one). Neither reading recurses in proportion to the text's nesting.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace common {

// How deep arrays and objects may nest in a document that is built in memory: what the JSON
// library does with a built document (copying, writing, comparing) recurses once a level.
inline constexpr std::size_t kJsonNestingLimit = 128;

inline constexpr std::string_view kJsonTooDeep = "arrays and objects nest deeper than 128 levels";

// The document the text holds, built in memory; or why the text is none.
Result<nlohmann::json> read_json(std::string_view text);

enum class JsonKind { Null, Boolean, Number, String, Array, Object };

// One member of the outermost object, or one element of the outermost array, as written.
struct JsonItem {
  std::string_view name;   // the member's name with its quotes, escapes as written; empty for
                           // an element
  JsonKind kind;           // of the value
  std::string_view value;  // the value's text, a string's with its quotes
};

struct JsonOutline {
  JsonKind kind;          // of the document
  std::size_t depth = 0;  // the deepest nesting of arrays and objects; 0 for a bare value
};

// Checks the whole text by the grammar alone, without building anything, and hands each item of
// the outermost array or object to `each` as it is passed. Numbers are not converted and
// escapes not decoded, so a number out of any range and an escape of a lone surrogate are
// well-formed here. Costs one pass and a bit per level of nesting.
Result<JsonOutline> outline_json(std::string_view text,
                                 const std::function<void(const JsonItem&)>& each);

// The text of a string token with its quotes (a JsonItem's name or value), unescaped, when it is
// at most `max_bytes` long; nothing when it is longer, when the token is no string, or when it
// holds an escape of a lone surrogate or bytes that are not UTF-8. A token that is too long for
// such a text is turned away before anything is decoded.
std::optional<std::string> json_string_text(std::string_view token, std::size_t max_bytes);

}  // namespace common

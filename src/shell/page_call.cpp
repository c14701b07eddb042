// From a message a page posted to the shell's transport to the handler that answers it.

#include "shell/page_call.h"

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/json_reading.h"
#include "common/text.h"
#include "shell/admission.h"
#include "shell/modules/modules.h"
#include "shell/origin.h"

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr const char* kNotACall = "not a call message";

std::string make_ipc_key() {
  if (sodium_init() < 0) std::abort();  // no secure random source: nothing can be trusted
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return std::string(hex, sizeof raw * 2);
}

bool key_matches(std::string_view given, const std::string& expected) {
  return given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// The key's member as written: compared as it stands unless it holds an escape.
bool key_token_matches(std::string_view token, const std::string& expected) {
  const std::string_view inside = token.substr(1, token.size() - 2);
  if (inside.find('\\') == std::string_view::npos) return key_matches(inside, expected);
  const auto text = common::json_string_text(token, expected.size());
  return text && key_matches(*text, expected);
}

bool plain_text(std::string_view text) {
  for (char c : text) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return common::is_valid_utf8(text);
}

bool is_high_surrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code unit of the "\uXXXX" escape at `at`, or -1 when there is none.
int escaped_unit(std::string_view text, std::size_t at) {
  if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = common::hex_digit_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Whether a member's name, as written with its quotes, is the one letter `letter`. A letter has
// two spellings, itself and its escape ("\u006b"), so any longer name is none, whatever it holds:
// a message of many names costs one look at each, with nothing decoded.
bool name_is(std::string_view name, char letter) {
  if (name.size() == 3) return name[1] == letter;
  return name.size() == 8 && escaped_unit(name, 1) == static_cast<unsigned char>(letter);
}

// A page's texts are JavaScript strings, which may hold a lone surrogate (JSON.stringify writes
// it as an escape), and a message written by hand may hold bytes that are not UTF-8; the JSON
// parser refuses both, so the call would never be answered. Each such escape and each such
// ill-formed sequence becomes U+FFFD. A backslash outside a string makes the text invalid JSON
// either way, so escapes need no telling apart from the rest. Gives nothing when nothing needs
// mending.
std::optional<std::string> mend_json_text(std::string_view text) {
  constexpr std::string_view kReplacementEscape = "\\ufffd";
  std::optional<std::string> utf8;
  if (!common::is_valid_utf8(text)) utf8 = common::to_valid_utf8(text);
  const std::string_view source = utf8 ? std::string_view(*utf8) : text;
  std::string mended;
  std::size_t copied = 0;  // source[copied, at) is still to be copied
  for (std::size_t at = source.find('\\'); at != std::string_view::npos;
       at = source.find('\\', at)) {
    const int unit = escaped_unit(source, at);
    if (unit < 0) {
      at += 2;  // any other escape, the backslash's own included
    } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(source, at + 6))) {
      at += 12;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      mended.append(source.substr(copied, at - copied)).append(kReplacementEscape);
      at += 6;
      copied = at;
    } else {
      at += 6;
    }
    if (at >= source.size()) break;
  }
  if (copied == 0) return utf8;
  mended.append(source.substr(copied));
  return mended;
}

// A string token's text as the full reader reads it, which mends the whole message first: a view
// of the token's own text when that needs no decoding, else decoded into `storage`.
std::string_view string_token_text(std::string_view token, std::string& storage) {
  const std::string_view inside = token.substr(1, token.size() - 2);
  if (plain_text(inside)) return inside;
  const std::optional<std::string> mended = mend_json_text(token);
  storage = common::json_string_text(mended ? std::string_view(*mended) : token, SIZE_MAX)
                .value_or(std::string());
  return storage;
}

bool decode_base64(const std::string& text, std::vector<std::uint8_t>& out) {
  out.resize(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  out.resize(length);
  return true;
}

// The engine shows the next address as soon as a navigation starts, while the leaving document
// still runs, and that document's last messages can arrive after the next one has taken the
// window. Our page-side script names the document it runs in; a call counts as the engine's
// page only when that document is of the same origin.
bool sent_by_shown_origin(std::optional<std::string_view> document, std::string_view page_uri,
                          const CallOrigin& origin) {
  if (!document) return false;
  if (*document == page_uri) return true;  // the usual case: nothing to parse
  const AddressClass shown{origin.kind,
                           origin.url ? std::optional<Url>(*origin.url) : std::nullopt};
  return same_origin(classify_address(*document), shown);
}

void drop(const std::string& why) {
  // The call gets no answer; this line is the only trace. It never shows either key.
  std::fprintf(stderr, "till: dropped a page call: %s\n", why.c_str());
}

}  // namespace

std::string too_deep_text() {
  return "invalid call message: " + std::string(common::kJsonTooDeep);
}

common::Result<EnvelopeOutline> outline_envelope(std::string_view body) {
  EnvelopeOutline outline;
  auto shape = common::outline_json(body, [&](const common::JsonItem& item) {
    const bool text = item.kind == common::JsonKind::String;
    // Of two members of one name the full reader keeps the last.
    if (name_is(item.name, 'k')) {
      outline.key = text ? std::optional(item.value) : std::nullopt;
    } else if (name_is(item.name, 'u')) {
      outline.document = text ? std::optional(item.value) : std::nullopt;
    } else if (name_is(item.name, 'c')) {
      outline.command = item.value;
    }
  });
  if (!shape || shape->kind != common::JsonKind::Object) return common::fail(kNotACall);
  outline.depth = shape->depth;
  return outline;
}

std::string outline_command(const EnvelopeOutline& outline) {
  if (!outline.command) return {};
  const std::string_view token = *outline.command;
  if (token.front() != '"') {
    // Never a name of the table; only its refusal shows it, and that must be UTF-8.
    return common::is_valid_utf8(token) ? std::string(token) : common::to_valid_utf8(token);
  }
  std::string storage;
  const std::string_view text = string_token_text(token, storage);
  return storage.empty() ? std::string(text) : std::move(storage);
}

std::optional<std::string_view> outline_document(const EnvelopeOutline& outline,
                                                 std::string& storage) {
  if (!outline.document) return std::nullopt;
  return string_token_text(*outline.document, storage);
}

// What our page-side script posts for a call with JSON arguments: JSON.stringify of an object
// made with "k", "u", "c" and "a" in that order. Building a JSON document of the whole
// message is most of the cost of a call, so when the three texts need no escapes they are
// taken as they stand and only the arguments are parsed.
std::optional<Envelope> read_envelope_fast(std::string_view body) {
  constexpr std::string_view kOpen = "{\"k\":\"";
  constexpr std::string_view kAfter[] = {"\",\"u\":\"", "\",\"c\":\"", "\",\"a\":"};
  if (body.substr(0, kOpen.size()) != kOpen || body.size() <= kOpen.size() || body.back() != '}') {
    return std::nullopt;
  }
  std::string_view texts[3];
  std::size_t at = kOpen.size();
  for (int i = 0; i < 3; ++i) {
    // Without a backslash in the text, its first quote is its end.
    const std::size_t end = body.find('"', at);
    if (end == std::string_view::npos || body.substr(end, kAfter[i].size()) != kAfter[i]) {
      return std::nullopt;
    }
    texts[i] = body.substr(at, end - at);
    if (!plain_text(texts[i])) return std::nullopt;
    at = end + kAfter[i].size();
  }
  if (at >= body.size()) return std::nullopt;
  const std::string_view args = body.substr(at, body.size() - 1 - at);
  Envelope envelope;
  // Most calls have no arguments: "{}" is spared the parser and its three allocations.
  if (args == "{}") {
    envelope.args.json = nlohmann::json::object();
  } else if (auto parsed = common::read_json(args)) {
    envelope.args.json = std::move(parsed.value());
  } else {
    return std::nullopt;  // what the arguments' own reading refuses is the full reader's to judge
  }
  envelope.key = texts[0];
  envelope.document = texts[1];
  envelope.command.assign(texts[2]);
  return envelope;
}

common::Result<Envelope> read_envelope_full(std::string_view body) {
  Envelope envelope;
  const std::optional<std::string> mended = mend_json_text(body);
  auto read = common::read_json(mended ? std::string_view(*mended) : body);
  if (!read) {
    return common::fail(read.error() == common::kJsonTooDeep ? too_deep_text() : kNotACall);
  }
  envelope.parsed = std::move(read.value());
  nlohmann::json& parsed = envelope.parsed;
  if (!parsed.is_object()) return common::fail(kNotACall);
  if (auto key = parsed.find("k"); key != parsed.end() && key->is_string()) {
    envelope.key = key->get_ref<const std::string&>();
  }
  if (auto command = parsed.find("c"); command != parsed.end()) {
    envelope.command = command->is_string() ? command->get<std::string>() : command->dump();
  }
  if (auto bytes = parsed.find("b"); bytes != parsed.end()) {
    if (!bytes->is_string() ||
        !decode_base64(bytes->get_ref<const std::string&>(), envelope.args.bytes)) {
      return common::fail("malformed bytes payload");
    }
    envelope.args.kind = Payload::Kind::Bytes;
  } else if (auto args = parsed.find("a"); args != parsed.end()) {
    envelope.args.json = std::move(*args);
  }
  if (auto document = parsed.find("u"); document != parsed.end() && document->is_string()) {
    envelope.document = document->get_ref<const std::string&>();
  }
  return envelope;
}

common::Result<Envelope> read_envelope(std::string_view body) {
  if (auto envelope = read_envelope_fast(body)) return std::move(*envelope);
  return read_envelope_full(body);
}

PageCallRouter::PageCallRouter(std::weak_ptr<AppShared> app,
                               std::shared_ptr<const CommandAuthority> authority,
                               std::vector<std::string_view> page_scripts,
                               std::vector<Plugin> plugins, CommandHandler handler)
    : app_(std::move(app)),
      authority_(std::move(authority)),
      page_scripts_(std::move(page_scripts)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      key_(make_ipc_key()) {}

std::vector<std::string> PageCallRouter::page_api_scripts() const {
  std::vector<std::string> scripts;
  scripts.reserve(page_scripts_.size());
  for (std::string_view text : page_scripts_) {
    std::string script(text);
    common::replace_all(script, kIpcKeyPlaceholder, key_);
    scripts.push_back(std::move(script));
  }
  return scripts;
}

void PageCallRouter::handle(PageMessage message) const {
  // Every document of the window can post here, a frame of any origin included, and only our
  // page-side script holds the key: nothing of a message is built before its key is found right.
  auto outline = outline_envelope(message.body);
  if (!outline) return drop(outline.error());
  if (!outline->key || !key_token_matches(*outline->key, key_)) return drop("wrong IPC key");
  if (outline->depth > common::kJsonNestingLimit) {
    message.responder.reject(too_deep_text());
    return;
  }
  // Every top-level document gets the key, whatever its origin, and the arguments of a message
  // within the nesting limit can still take tens of times their text once built: nothing of them
  // is built before the call is admitted.
  std::string document_storage;
  const CallOrigin no_origin{CallOrigin::Kind::Remote, nullptr};  // matches no grant
  const CallOrigin& origin = sent_by_shown_origin(outline_document(*outline, document_storage),
                                                  message.page_uri, message.origin)
                                 ? message.origin
                                 : no_origin;
  std::string name = outline_command(*outline);
  auto grants =
      admit(authority_->capabilities, name, message.window_label, message.webview_label, origin);
  if (!grants) {
    message.responder.reject(acl_refusal_text(name));
    return;
  }
  auto envelope = read_envelope(message.body);
  if (!envelope) return drop(envelope.error());
  Invoke call;
  // The name admitted, not another reading of it.
  call.command = std::move(name);
  call.args = std::move(envelope->args);
  call.grants = *grants;
  call.window = Window(app_.lock(), std::string(message.window_label));
  call.webview_label = message.webview_label;
  call.responder = message.responder;
  route(std::move(call), message.responder);
}

void PageCallRouter::route(Invoke call, const Responder& responder) const {
  std::string_view command = call.command;
  if (command.substr(0, kPluginPrefix.size()) == kPluginPrefix) {
    std::string_view rest = command.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    std::string_view module = rest.substr(0, bar);
    std::string_view cmd =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    for (auto& plugin : plugins_) {
      if (plugin.name == module && plugin.handle && plugin.handle(call, cmd)) return;
    }
    if (run_builtin_module(call, module, cmd)) return;
    responder.reject(not_found_text(cmd));
    return;
  }
  if (handler_ && handler_(call)) return;
  responder.reject(not_found_text(command));
}

}  // namespace shell

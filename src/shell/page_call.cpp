// From a message a page posted to the shell's transport to the handler that answers it.

#include <sodium.h>

#include <cstdio>
#include <optional>

#include "common/text.h"
#include "shell/admission.h"
#include "shell/app_shared.h"
#include "shell/modules/modules.h"

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool key_matches(std::string_view given, const std::string& expected) {
  return given.size() == expected.size() &&
         sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

bool key_matches(const nlohmann::json& given, const std::string& expected) {
  return given.is_string() &&
         key_matches(std::string_view(given.get_ref<const std::string&>()), expected);
}

// What our page-side script posts for a call with JSON arguments: JSON.stringify of an object
// made with "k", "u", "c" and "a" in that order. Building a JSON document of the whole
// message is most of the cost of a call, so when the three texts need no escapes they are
// taken as they stand and only the arguments are parsed; anything else goes to the full
// parser, which accepts every valid form.
struct Envelope {
  std::string_view key, document, command, args;
};

bool plain_text(std::string_view text) {
  for (char c : text) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return common::is_valid_utf8(text);
}

std::optional<Envelope> read_envelope(std::string_view body) {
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
  return Envelope{texts[0], texts[1], texts[2], body.substr(at, body.size() - 1 - at)};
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
  const std::string_view sender = *document;
  if (sender == page_uri) return true;  // the usual case: nothing to parse
  auto parsed = parse_url(sender);
  if (!parsed) return false;
  if (origin.kind == CallOrigin::Kind::Local) return parsed->scheme == kLocalScheme;
  return origin.url && parsed->scheme == origin.url->scheme && parsed->host == origin.url->host &&
         parsed->port == origin.url->port;
}

void drop(const char* why) {
  // The call gets no answer; this line is the only trace. It never shows either key.
  std::fprintf(stderr, "till: dropped a page call: %s\n", why);
}

}  // namespace

std::vector<std::string> AppShared::page_api_scripts() const {
  std::vector<std::string> scripts;
  scripts.reserve(context.page_scripts.size());
  for (std::string_view text : context.page_scripts) {
    std::string script(text);
    common::replace_all(script, kIpcKeyPlaceholder, ipc_key);
    scripts.push_back(std::move(script));
  }
  return scripts;
}

void AppShared::handle_page_message(PageMessage message) {
  if (auto envelope = read_envelope(message.body)) {
    if (!key_matches(envelope->key, ipc_key)) return drop("wrong IPC key");
    // Most calls have no arguments: "{}" is spared the parser and its three allocations.
    auto args = envelope->args == "{}"
                    ? nlohmann::json::object()
                    : nlohmann::json::parse(envelope->args, nullptr, /*allow_exceptions=*/false);
    if (!args.is_discarded()) {
      Invoke call;
      call.command.assign(envelope->command);
      call.args.json = std::move(args);
      return handle_call(std::move(call), envelope->document, message);
    }
  }
  auto parsed = nlohmann::json::parse(message.body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return drop("not a call message");
  auto key = parsed.find("k");
  if (key == parsed.end() || !key_matches(*key, ipc_key)) return drop("wrong IPC key");
  auto command = parsed.find("c");
  if (command == parsed.end() || !command->is_string()) return drop("no command name");

  Invoke call;
  call.command = command->get<std::string>();
  if (auto bytes = parsed.find("b"); bytes != parsed.end()) {
    if (!bytes->is_string() ||
        !decode_base64(bytes->get_ref<const std::string&>(), call.args.bytes)) {
      return drop("malformed bytes payload");
    }
    call.args.kind = Payload::Kind::Bytes;
  } else if (auto args = parsed.find("a"); args != parsed.end()) {
    call.args.json = std::move(*args);
  }
  auto document = parsed.find("u");
  if (document == parsed.end() || !document->is_string()) {
    return handle_call(std::move(call), std::nullopt, message);
  }
  handle_call(std::move(call), document->get_ref<const std::string&>(), message);
}

void AppShared::handle_call(Invoke call, std::optional<std::string_view> document,
                            PageMessage& message) {
  const CallOrigin no_origin{CallOrigin::Kind::Remote, nullptr};  // matches no grant
  const CallOrigin& origin =
      sent_by_shown_origin(document, message.page_uri, message.origin) ? message.origin : no_origin;
  const auto& table = context.authority->capabilities;
  auto grants = admit(table, call.command, message.window_label, message.webview_label, origin);
  if (!grants) {
    message.responder.reject(acl_refusal_text(call.command));
    return;
  }
  call.grants = *grants;
  call.window_label = message.window_label;
  call.webview_label = message.webview_label;
  call.app = self.lock();
  call.responder = message.responder;

  std::string_view name = call.command;
  if (name.substr(0, kPluginPrefix.size()) == kPluginPrefix) {
    std::string_view rest = name.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    std::string_view module = rest.substr(0, bar);
    std::string_view cmd =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    for (auto& plugin : plugins) {
      if (plugin.name == module && plugin.handle && plugin.handle(call, cmd)) return;
    }
    if (run_builtin_module(call, module, cmd)) return;
    message.responder.reject(not_found_text(cmd));
    return;
  }
  if (handler && handler(call)) return;
  message.responder.reject(not_found_text(name));
}

}  // namespace shell

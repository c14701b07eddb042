#pragma once
// The one road of a page call: from the message a page posted to the shell's transport, through
// its envelope, the per-run key, the calling page's origin and admission, to the module or the
// command handler that answers it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/acl.h"
#include "shell/app_handle.h"
#include "shell/ipc.h"

namespace shell {

// Gives true when it took the call (answered now, or moved out to be answered later); false hands
// it back untouched and unanswered.
using CommandHandler = std::function<bool(Invoke&)>;

// A component of the shell with commands of its own ("plugin:<name>|<command>").
struct Plugin {
  std::string name;
  std::function<void(const AppHandle&)> setup;                    // may be empty
  std::function<bool(Invoke&, std::string_view command)> handle;  // may be empty
};

// One message a page posted to the shell's transport, with what the engine says about its page.
struct PageMessage {
  std::string_view body;  // the JSON text the page-side script posted
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_uri;  // the engine's current address of the calling web view
  CallOrigin origin;          // what that address classifies as
  Responder responder;
};

// What a call message asks for. The views point into the message text, or into `parsed`.
struct Envelope {
  std::string_view key;  // empty when the message holds none that is a string
  // The address of the document whose script sent the call, when it names one as a string.
  std::optional<std::string_view> document;
  // As the page sent it; a name that is not a string stands as its JSON text, a missing one as
  // the empty name. Either is refused like any name outside the table.
  std::string command;
  Payload args;
  nlohmann::json parsed;  // the whole message, when the full reader read it
};

// What a message shows of itself before anything of it is built: whether it is a JSON object at
// all, the members that the full reader would take for its key, its document and its command (of
// two members of one name the last, as written with a string's quotes), and how deep its arrays
// and objects nest. Enough to check the key and admit the call.
struct EnvelopeOutline {
  std::optional<std::string_view> key;       // nothing when that member is no string
  std::optional<std::string_view> document;  // nothing when that member is no string
  std::optional<std::string_view> command;   // a value of any kind
  std::size_t depth = 0;
};
common::Result<EnvelopeOutline> outline_envelope(std::string_view body);

// The call's name as the full reader reads it; one that is no string stands as its JSON text as
// the page wrote it.
std::string outline_command(const EnvelopeOutline& outline);
// The document's address as the full reader reads it: a view into the message when it needs no
// decoding (the page's own messages), else decoded into `storage`.
std::optional<std::string_view> outline_document(const EnvelopeOutline& outline,
                                                 std::string& storage);

// The refusal of a message with the right key whose arrays and objects nest too deep to be read.
std::string too_deep_text();

// The reader of our own page-side script's messages with JSON arguments, which spares most of the
// cost of a call. Gives nothing for any text it does not read exactly as the full reader would,
// and leaves that text to it.
std::optional<Envelope> read_envelope_fast(std::string_view body);
// Reads every valid spelling. Texts that a JavaScript engine can hold but UTF-8 cannot (a lone
// surrogate escape) and bytes that are not UTF-8 are read as U+FFFD. Gives why the message is no
// call otherwise.
common::Result<Envelope> read_envelope_full(std::string_view body);
// The fast reader, else the full one: one decision for every text.
common::Result<Envelope> read_envelope(std::string_view body);

// The placeholder for the per-run key in the first page-side script.
inline constexpr std::string_view kIpcKeyPlaceholder = "__TILL_IPC_KEY__";

class PageCallRouter {
 public:
  // `app` is the application the calls' window handles refer to; the router lives inside it.
  PageCallRouter(std::weak_ptr<AppShared> app, std::shared_ptr<const CommandAuthority> authority,
                 std::vector<std::string_view> page_scripts, std::vector<Plugin> plugins,
                 CommandHandler handler);
  PageCallRouter(const PageCallRouter&) = delete;
  PageCallRouter& operator=(const PageCallRouter&) = delete;

  // Per run, from the system's secure random source.
  const std::string& key() const { return key_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  // The page-side scripts as the host installs them (the per-run key filled in).
  std::vector<std::string> page_api_scripts() const;

  // Main thread: outline, key check, admission, then the arguments, and the hand-off to a module
  // or the command handler.
  void handle(PageMessage message) const;

 private:
  // `responder` answers for a call that no handler takes.
  void route(Invoke call, const Responder& responder) const;

  std::weak_ptr<AppShared> app_;
  std::shared_ptr<const CommandAuthority> authority_;
  std::vector<std::string_view> page_scripts_;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
  std::string key_;
};

}  // namespace shell

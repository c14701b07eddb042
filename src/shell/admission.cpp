/*
 * Decides whether a page call may run by checking the capability table's deny rows, then its allow
 * rows, against the call's origin and its window and webview labels. `lookup` reports the
 * admitting grants as a pointer to the table's row plus a bit mask. `admit` adds one fallback: an
 * unlisted local call is admitted with no grants when the application has no manifest and the
 * command is not a module command. `admits_page` asks the same grant question across every
 * command.
 */
#include "shell/admission.h"

#include <cstddef>
#include <cstdint>

namespace shell {
namespace {

// A command beginning with this text is a module command and is never admitted by the fallback in
// `admit`.
constexpr std::string_view kPluginPrefix = "plugin:";
// AdmittedGrants marks grants in a 32-bit mask; a grant past that could never be reported, so
// it never admits.
constexpr std::size_t kMaxGrantsPerRow = 32;

// Builds "Command " + command + tail, so "greet" with " not found" gives "Command greet not
// found".
std::string command_text(std::string_view command, std::string_view tail) {
  std::string text = "Command ";
  text.append(command).append(tail);
  return text;
}

// A local origin matches only a local grant. A remote origin needs a remote grant with a pattern,
// a known URL, and a pattern match, so a remote grant never admits a local page.
bool context_matches(const GrantContext& context, const CallOrigin& origin) {
  if (origin.kind == CallOrigin::Kind::Local) return context.kind == GrantContext::Kind::Local;
  return context.kind == GrantContext::Kind::Remote && context.pattern && origin.url &&
         context.pattern->matches(*origin.url);
}

// An empty pattern list never matches.
bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  for (const WildcardPattern& pattern : patterns) {
    if (pattern.matches(label)) return true;
  }
  return false;
}

// Deny grants are matched on their context alone; their window and webview lists are not
// consulted, so a deny for this origin refuses the command in every window.
bool is_denied(const CapabilityTable& table, std::string_view command, const CallOrigin& origin) {
  auto row = table.denied.find(command);
  if (row == table.denied.end()) return false;
  for (const CommandGrant& grant : row->second) {
    if (context_matches(grant.context, origin)) return true;
  }
  return false;
}

bool grant_matches(const CommandGrant& grant, std::string_view window_label,
                   std::string_view webview_label, const CallOrigin& origin) {
  // Either list admits: a webview label match or a window label match is enough.
  return context_matches(grant.context, origin) &&
         (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label));
}

std::optional<AdmittedGrants> lookup(const CapabilityTable& table, std::string_view command,
                                     std::string_view window_label, std::string_view webview_label,
                                     const CallOrigin& origin) {
  // The deny rows are checked before the allow rows.
  if (is_denied(table, command, origin)) return std::nullopt;
  auto row = table.allowed.find(command);
  if (row == table.allowed.end()) return std::nullopt;
  const std::vector<CommandGrant>& grants = row->second;
  // The view points into the table's own row, so it stays valid as long as the table does.
  AdmittedGrants admitted{&grants, 0};
  // For a row of three grants where grants 0 and 2 match, the mask becomes 0b101 (5). Grants at
  // index 32 and beyond are never checked.
  for (std::size_t i = 0; i < grants.size() && i < kMaxGrantsPerRow; ++i) {
    if (grant_matches(grants[i], window_label, webview_label, origin)) {
      admitted.mask |= std::uint32_t{1} << i;
    }
  }
  // A row whose grants all fail to match refuses the call as if the row were absent.
  if (admitted.mask == 0) return std::nullopt;
  return admitted;
}

}  // namespace

std::string acl_refusal_text(std::string_view command) {
  return command_text(command, " not allowed by ACL");
}

std::string not_found_text(std::string_view command) {
  return command_text(command, " not found");
}

std::optional<AdmittedGrants> admit(const CapabilityTable& table, std::string_view command,
                                    std::string_view window_label, std::string_view webview_label,
                                    const CallOrigin& origin) {
  std::optional<AdmittedGrants> outcome =
      lookup(table, command, window_label, webview_label, origin);
  if (outcome) return outcome;
  // Only an application without a manifest of its own lets its local pages call its own
  // commands unchecked; a module command and every remote page are always held to the table.
  const bool binds = command.substr(0, kPluginPrefix.size()) == kPluginPrefix ||
                     table.has_app_manifest || origin.kind == CallOrigin::Kind::Remote;
  if (binds) return std::nullopt;
  // Admitted with a null row and an empty mask, so there are no grants and no scope for the
  // handler to read.
  return AdmittedGrants{nullptr, 0};
}

bool admits_page(const CapabilityTable& table, std::string_view window_label,
                 std::string_view webview_label, const CallOrigin& origin) {
  for (const auto& [command, grants] : table.allowed) {
    // Commands whose deny row matches this origin are skipped; the first matching grant of any
    // other command answers true.
    if (is_denied(table, command, origin)) continue;
    for (const CommandGrant& grant : grants) {
      if (grant_matches(grant, window_label, webview_label, origin)) return true;
    }
  }
  return false;
}

}  // namespace shell

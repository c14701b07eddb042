#pragma once
// Admission of a page call against the capability table. Key checking happens before this, in
// the IPC layer; everything here is a pure function of the table and the call.

#include <optional>
#include <string>
#include <string_view>

#include "shell/acl.h"

namespace shell {

// The refusal text the page gets: "Command <name> not allowed by ACL".
std::string acl_refusal_text(std::string_view command);
// The text for an admitted call that no handler takes: "Command <name> not found".
std::string not_found_text(std::string_view command);

// Gives the admitting grants, or nothing when the call is refused. Allocates nothing.
std::optional<AdmittedGrants> admit(const CapabilityTable& table, std::string_view command,
                                    std::string_view window_label, std::string_view webview_label,
                                    const CallOrigin& origin);

// Whether any grant of the table names pages of this origin in this window: the pages the
// application is for, asked about where the engine asks about a page rather than a call.
bool admits_page(const CapabilityTable& table, std::string_view window_label,
                 std::string_view webview_label, const CallOrigin& origin);

}  // namespace shell

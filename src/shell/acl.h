#pragma once
// The command authority the shell keeps: the permission catalogue (read by nothing at run time)
// and the resolved capability table that every page call is admitted against.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/url.h"
#include "shell/url_pattern.h"
#include "shell/wildcard_pattern.h"

namespace shell {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // byte order; a prefix first
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

using ManifestTable = std::map<std::string, PermissionManifest>;

struct GrantContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string pattern_text;                   // Remote only
  std::shared_ptr<const UrlPattern> pattern;  // Remote only; shared by copies of the grant
};

struct CommandGrant {
  GrantContext context;
  std::vector<WildcardPattern> windows;
  std::vector<WildcardPattern> webviews;
  std::optional<std::uint64_t> scope;
};

using CommandRows = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CapabilityTable {
  CommandRows allowed;
  CommandRows denied;
  std::map<std::uint64_t, std::vector<nlohmann::json>> scopes;
  std::vector<nlohmann::json> global_scopes;
  bool has_app_manifest = false;
};

struct CommandAuthority {
  ManifestTable manifests;
  CapabilityTable capabilities;
};

// What the shell derives for each call from the engine's own view of the calling page.
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  const Url* url = nullptr;  // Remote only; owned by the caller for the duration of admission
};

// The grants that admitted a call: the table's row, and which of its grants matched. The table
// lives as long as the process, so this view is as good as a copy and costs nothing per call.
struct AdmittedGrants {
  const std::vector<CommandGrant>* row = nullptr;
  std::uint32_t mask = 0;  // bit i set: grant i of the row admitted the call
};

}  // namespace shell

/*
 * Windows filesystem helpers: path text handling, folder creation, whole-file and append writes,
 * and a write that leaves a file readable and writable by the current user alone. Path functions
 * work on the text only and accept both separators. write_private_file chains three steps:
 * CurrentUser reads the account's SID from the process token, PrivateSecurity builds a protected
 * access list from it, and create_exclusively creates the file with that list. An existing entry
 * is replaced only when it is a plain file the same user owns.
 */
#include "platform/fs.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/system_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

using win32::FileHandle;
using win32::kShareAll;

// A backslash is added only when base is not empty and does not already end in either separator,
// so "C:\data" and "x" give "C:\data\x", while an empty base gives part alone.
std::string path_join(std::string_view base, std::string_view part) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '\\';
  joined += part;
  return joined;
}

// Two leading separators (UNC or device paths) or a drive letter, colon and separator count as
// absolute; "C:foo" and "\foo" do not.
bool is_absolute_path(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive && path[1] == ':' && separator(path[2]);
}

// "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "\a" gives "\", and a name without a separator gives
// nothing.
std::optional<std::string> parent_folder(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) return std::nullopt;
  // A drive's root (C:\ and the like) and the current drive's root (\) keep their separator.
  const bool root = separator == 0 || (separator == 2 && path[1] == ':');
  return std::string(path.substr(0, root ? separator + 1 : separator));
}

namespace {

DWORD attributes_of(const std::string& path) {
  return ::GetFileAttributesW(win32::to_wide(path).c_str());
}

// False for a missing path as well as for a file.
bool is_folder(const std::string& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

// True for any entry the system reports attributes for, folders and links included.
bool path_exists(const std::string& path) {
  return attributes_of(path) != INVALID_FILE_ATTRIBUTES;
}

// The same as make_dir_all, with the error text dropped.
bool create_dir_all(const std::string& path) {
  return make_dir_all(path).has_value();
}

// Creation is tried directly first. Only ERROR_PATH_NOT_FOUND leads to building the parent:
// trailing separators are stripped, then the last name and the separators before it are cut. For
// example, "C:\a\b\" recurses on "C:\a". After the parent exists, creation is tried once more.
common::Result<void> make_dir_all(const std::string& path) {
  // CreateDirectoryW would report something for an empty name too; this gives a fixed
  // path-not-found text instead.
  if (path.empty()) return common::fail(system_error_text(ERROR_PATH_NOT_FOUND));
  if (::CreateDirectoryW(win32::to_wide(path).c_str(), nullptr)) return {};
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    std::string parent = path;
    while (!parent.empty() && is_separator(parent.back())) parent.pop_back();
    std::size_t cut = parent.size();
    while (cut > 0 && !is_separator(parent[cut - 1])) --cut;
    while (cut > 0 && is_separator(parent[cut - 1])) --cut;
    // A single name with no separator has no parent to make, so the first error stands.
    if (cut > 0) {
      if (auto made = make_dir_all(parent.substr(0, cut)); !made) return made;
      if (::CreateDirectoryW(win32::to_wide(path).c_str(), nullptr)) return {};
      error = ::GetLastError();
    }
  }
  // Judged by the outcome: a folder that was there already, or that another process made
  // meanwhile, is what the caller wants (a drive's root refuses creation with other codes).
  if (is_folder(path)) return {};
  return common::fail(system_error_text(static_cast<int>(error)));
}

// CREATE_ALWAYS truncates an existing file at once, so a failed write leaves it empty or partly
// written rather than as it was.
common::Result<void> write_whole_file(const std::string& path,
                                      std::span<const std::uint8_t> bytes) {
  FileHandle file(win32::create_file(path, GENERIC_WRITE, kShareAll, CREATE_ALWAYS));
  if (!file.valid()) return common::fail(win32::last_error_text());
  if (auto written = win32::write_all(file.get(), bytes.data(), bytes.size()); !written) {
    return written;
  }
  // Close is checked so an error the system reports only on closing still fails the call.
  if (!file.close()) return common::fail(win32::last_error_text());
  return {};
}

// Nothing is returned both when the path cannot be opened and when it names something other than a
// disk file.
std::optional<AppendFile> AppendFile::open_regular(const std::string& path) {
  // Appending access alone: every write lands at the end the file has at that moment.
  const HANDLE handle =
      win32::create_file(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  AppendFile file(reinterpret_cast<std::intptr_t>(handle));
  // A device name ("NUL", "COM3") opens the device: such a file is never written to.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return file;
}

// Safe to call twice: the handle is set to -1 after closing.
void AppendFile::close() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

// False on any failed or zero-byte write, with no error text; bytes written before the failure
// stay in the file.
bool AppendFile::append(std::string_view bytes) {
  return win32::write_all(reinterpret_cast<HANDLE>(handle_), bytes.data(), bytes.size())
      .has_value();
}

namespace {

// The current user's account, from the process token.
class CurrentUser {
 public:
  // The first GetTokenInformation call only reports the size needed. On any failure buffer_ stays
  // empty, so sid() is null and write_private_file fails early.
  CurrentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer_.resize(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer_.data(), size, &size)) {
      buffer_.clear();
    }
    ::CloseHandle(token);
  }
  // Points into buffer_ and is valid only while this object lives.
  PSID sid() const {
    return buffer_.empty() ? nullptr
                           : reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid;
  }

 private:
  std::vector<unsigned char> buffer_;
};

// A protected access list with one entry: full access for the current user.
class PrivateSecurity {
 public:
  explicit PrivateSecurity(PSID user) {
    if (user == nullptr) return;
    // Space for the ACL header and one allowed entry, whose trailing SidStart DWORD is replaced by
    // the whole SID.
    const DWORD acl_size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    // SE_DACL_PROTECTED keeps the parent folder's inheritable entries out of the file's list. A
    // null user leaves ok_ false.
    ok_ = ::InitializeAcl(acl, acl_size, ACL_REVISION) &&
          ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) &&
          ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
          ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // attributes_ points at descriptor_, which points into acl_, so it refers to this object's own
    // members.
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  bool ok() const { return ok_; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// CREATE_NEW makes the file ours or fails: it never opens what is there, a link included.
HANDLE create_exclusively(const std::string& path, PrivateSecurity& security) {
  return win32::create_file(path, GENERIC_WRITE, kShareAll, CREATE_NEW, security.attributes());
}

// True when the entry is a plain file (no folder, no link or other reparse point) that the
// user owns.
bool is_own_plain_file(const std::string& path, PSID user) {
  const DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  DWORD size = 0;
  const std::wstring wide = win32::to_wide(path);
  (void)::GetFileSecurityW(wide.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> descriptor(size);
  if (!::GetFileSecurityW(wide.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), size,
                          &size)) {
    return false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  return ::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) && owner != nullptr &&
         ::EqualSid(owner, user);
}

}  // namespace

common::Result<void> write_private_file(const std::string& path,
                                        std::span<const std::uint8_t> bytes) {
  const CurrentUser user;
  PrivateSecurity security(user.sid());
  if (!security.ok()) return common::fail(win32::last_error_text());
  FileHandle file(create_exclusively(path, security));
  // Only an existing entry leads to removal. Anything that is not the user's own plain file is
  // refused with the file-exists text and left untouched.
  if (!file.valid() && ::GetLastError() == ERROR_FILE_EXISTS) {
    if (!is_own_plain_file(path, user.sid())) {
      return common::fail(system_error_text(ERROR_FILE_EXISTS));
    }
    if (!::DeleteFileW(win32::to_wide(path).c_str())) {
      return common::fail(win32::last_error_text());
    }
    // The file is created anew rather than opened, so it gets the private access list. If another
    // process creates the path between the delete and this call, CREATE_NEW fails and the check
    // below reports it.
    file.reset(create_exclusively(path, security));
  }
  if (!file.valid()) return common::fail(win32::last_error_text());
  if (auto written = win32::write_all(file.get(), bytes.data(), bytes.size()); !written) {
    return written;
  }
  if (!file.close()) return common::fail(win32::last_error_text());
  return {};
}

// False on failure, without the reason.
bool remove_file(const std::string& path) {
  return ::DeleteFileW(win32::to_wide(path).c_str()) != 0;
}

}  // namespace platform

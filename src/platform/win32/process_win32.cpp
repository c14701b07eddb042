#include "platform/process.h"

#include <windows.h>

#include <mutex>
#include <optional>
#include <vector>

#include "common/command_line.h"
#include "platform/env.h"
#include "platform/exe_path.h"
#include "platform/fs.h"
#include "platform/program_launch.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_identity.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr const char* kNullDevice = "NUL";

common::Unexpected<std::string> last_error() {
  return common::fail(win32::last_error_text());
}

// A handle made inheritable for one child is inherited by every child created while it is
// open; launches hold this lock from the first such handle until the child has been created
// and our copies are closed, so no child gets another's pipes.
std::mutex& inheritance_lock() {
  static std::mutex lock;
  return lock;
}

// The launch: the path to start and the whole command line, argv[0] first.
struct Launch {
  std::wstring application;
  std::wstring command_line;
};

common::Result<Launch> prepare_launch(std::string_view program, ProgramLookup lookup,
                                      const std::vector<std::string>& argv) {
  auto path = launch_path(program, lookup, argv);
  if (!path) return common::fail(std::move(path).error());
  const std::string name = argv.empty() ? *path : argv.front();
  if (name.find('"') != std::string::npos)
    return common::fail(std::string(kQuoteInProgramNameText));
  const std::vector<std::string> args =
      argv.empty() ? std::vector<std::string>{}
                   : std::vector<std::string>(argv.begin() + 1, argv.end());
  return Launch{win32::to_wide(*path), win32::to_wide(common::windows_command_line(name, args))};
}

// The attribute list that names the only handles a child inherits.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list() != nullptr) ::DeleteProcThreadAttributeList(list());
  }
  common::Result<void> name(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* made = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(made, 1, 0, &size)) {
      storage_.clear();
      return last_error();
    }
    if (!::UpdateProcThreadAttribute(made, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(made);
      storage_.clear();
      return last_error();
    }
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return storage_.empty() ? nullptr
                            : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<HANDLE> handles_;  // the list points into it
  std::vector<unsigned char> storage_;
};

// The child inherits its standard streams of `startup` and no other handle of this process,
// whatever else is inheritable here. CreateProcessW may write into the command line, so it gets
// a buffer of its own.
common::Result<PROCESS_INFORMATION> create_process(Launch& launch, DWORD flags,
                                                   const STARTUPINFOW& startup) {
  STARTUPINFOEXW extended{};
  extended.StartupInfo = startup;
  extended.StartupInfo.cb = sizeof extended;
  std::vector<HANDLE> streams;
  for (const HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (stream != nullptr && stream != INVALID_HANDLE_VALUE) streams.push_back(stream);
  }
  InheritedHandles inherited;
  if (!streams.empty()) {
    if (auto named = inherited.name(std::move(streams)); !named) return common::fail(named.error());
    extended.lpAttributeList = inherited.list();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(launch.application.c_str(), launch.command_line.data(), nullptr, nullptr,
                        extended.lpAttributeList != nullptr, flags, nullptr, nullptr,
                        &extended.StartupInfo, &info)) {
    return last_error();
  }
  return info;
}

using win32::FileHandle;

// One end of a pipe for the child, the other for us; only the child's may be inherited.
common::Result<void> open_child_pipe(FileHandle& ours, FileHandle& childs) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = INVALID_HANDLE_VALUE;
  HANDLE write_end = INVALID_HANDLE_VALUE;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return last_error();
  ours.reset(read_end);
  childs.reset(write_end);
  if (!::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) return last_error();
  return {};
}

struct PipeReader {
  HANDLE pipe;
  std::string* sink;
};

// Until the last writer has closed the pipe. A read of nothing is not the end: a child's empty
// write gives one.
void read_to_end(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) sink.append(buffer, got);
}

DWORD WINAPI read_pipe_thread(void* reader_pointer) {
  auto* reader = static_cast<PipeReader*>(reader_pointer);
  read_to_end(reader->pipe, *reader->sink);
  return 0;
}

// A copy of one of our standard streams that the child may inherit; none when we have none.
HANDLE inheritable_copy(DWORD which) {
  const HANDLE stream = ::GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

// What STARTUPINFOW takes for a stream the child does not get.
HANDLE or_none(const FileHandle& handle) {
  return handle.valid() ? handle.get() : nullptr;
}

// The folder part of a path; a drive's root keeps its separator ("C:\" and not "C:", which
// names the drive's current folder).
std::string folder_of(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, separator);
}

template <class Getter>
std::optional<std::string> system_folder(Getter get) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = get(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = get(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size()) return std::nullopt;
  folder.resize(length);
  return win32::from_wide(folder);
}

// PATH's entries as Windows splits them: at each semicolon outside double quotes, the quotes
// themselves dropped.
std::vector<std::string> path_entries(std::string_view path) {
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (const char c : path) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.emplace_back();
    } else {
      entries.back().push_back(c);
    }
  }
  return entries;
}

}  // namespace

std::vector<std::string> program_search_folders() {
  std::vector<std::string> folders;
  if (auto exe = executable_path()) {
    if (auto folder = folder_of(*exe); !folder.empty()) folders.push_back(std::move(folder));
  }
  if (auto folder = system_folder(::GetSystemDirectoryW)) folders.push_back(std::move(*folder));
  if (auto folder = system_folder(::GetWindowsDirectoryW)) folders.push_back(std::move(*folder));
  if (auto path = get_env("PATH")) {
    for (auto& entry : path_entries(*path)) {
      // An entry that is not absolute stands for a folder relative to the current one.
      if (is_absolute_path(entry)) folders.push_back(std::move(entry));
    }
  }
  return folders;
}

common::Result<ProcessOutcome> run_process(std::string_view program, ProgramLookup lookup,
                                           const std::vector<std::string>& argv) {
  auto launch = prepare_launch(program, lookup, argv);
  if (!launch) return common::fail(std::move(launch).error());

  ProcessOutcome outcome;
  FileHandle out_read(INVALID_HANDLE_VALUE);
  FileHandle err_read(INVALID_HANDLE_VALUE);
  FileHandle err_reader(INVALID_HANDLE_VALUE);
  FileHandle process(INVALID_HANDLE_VALUE);
  PipeReader err_sink{INVALID_HANDLE_VALUE, &outcome.standard_error};
  {
    std::lock_guard<std::mutex> lock(inheritance_lock());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    FileHandle null_in(win32::create_file(kNullDevice, GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                          &inheritable));
    if (!null_in.valid()) return last_error();
    FileHandle out_write(INVALID_HANDLE_VALUE);
    FileHandle err_write(INVALID_HANDLE_VALUE);
    if (auto made = open_child_pipe(out_read, out_write); !made) return common::fail(made.error());
    if (auto made = open_child_pipe(err_read, err_write); !made) return common::fail(made.error());

    // The error output is read on a thread of its own while this one reads the standard output,
    // so a child that fills one pipe while we wait on the other never stalls. The thread comes
    // first: without it nothing is started.
    err_sink.pipe = err_read.get();
    const HANDLE thread = ::CreateThread(nullptr, 0, read_pipe_thread, &err_sink, 0, nullptr);
    if (thread == nullptr) return last_error();
    err_reader.reset(thread);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    auto created = create_process(*launch, CREATE_NO_WINDOW, startup);
    // Our copies of the write ends are closed whatever happened, so the reads end when the
    // child's do, or at once when there is no child.
    out_write.reset(INVALID_HANDLE_VALUE);
    err_write.reset(INVALID_HANDLE_VALUE);
    if (!created) {
      ::WaitForSingleObject(err_reader.get(), INFINITE);
      return common::fail(std::move(created).error());
    }
    ::CloseHandle(created->hThread);
    process.reset(created->hProcess);
  }

  read_to_end(out_read.get(), outcome.standard_output);
  ::WaitForSingleObject(err_reader.get(), INFINITE);

  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) return last_error();
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.get(), &exit_code)) return last_error();
  outcome.exit_code = static_cast<int>(exit_code);
  return outcome;
}

common::Result<ProcessIdentity> start_detached_process(std::string_view program,
                                                       ProgramLookup lookup,
                                                       const std::vector<std::string>& argv) {
  auto launch = prepare_launch(program, lookup, argv);
  if (!launch) return common::fail(std::move(launch).error());

  std::lock_guard<std::mutex> lock(inheritance_lock());
  const FileHandle in(inheritable_copy(STD_INPUT_HANDLE));
  const FileHandle out(inheritable_copy(STD_OUTPUT_HANDLE));
  const FileHandle err(inheritable_copy(STD_ERROR_HANDLE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = or_none(in);
  startup.hStdOutput = or_none(out);
  startup.hStdError = or_none(err);
  auto created = create_process(*launch, DETACHED_PROCESS, startup);
  if (!created) return common::fail(std::move(created).error());
  const FileHandle process(created->hProcess);
  ::CloseHandle(created->hThread);
  const unsigned long id = created->dwProcessId;
  // The handle still holds a program that has already ended: its creation time matches no
  // later process of its id.
  return ProcessIdentity{id, win32::creation_time_of(process.get()).value_or(0)};
}

}  // namespace platform

#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void open_missing_standard_streams() {
  struct Stream {
    int fd;
    int access;
  };
  static constexpr Stream kStreams[] = {
      {STDIN_FILENO, O_RDONLY}, {STDOUT_FILENO, O_WRONLY}, {STDERR_FILENO, O_WRONLY}};
  for (const Stream& stream : kStreams) {
    if (::fcntl(stream.fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: the programs the till starts get these streams as their own.
    const int opened = ::open("/dev/null", stream.access);
    // The lowest free descriptor is the one handed out, and every lower one is open by now; any
    // other number means the place was taken meanwhile, and it stays with whoever took it.
    if (opened >= 0 && opened != stream.fd) ::close(opened);
  }
}

namespace {

// Before any shared library's initialiser: the dynamic loader runs an executable's
// pre-initialisers first, while the process has one thread. Libraries open files in their
// initialisers (libselinux reads /proc/filesystems) and start threads (JavaScriptCore), so by
// main a missing stream's place may already be taken. The call at the start of main is what
// brings this into the program; by then it finds every stream open.
void open_missing_standard_streams_first(int, char**, char**) {
  open_missing_standard_streams();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const run_first)(int, char**, char**) =
    &open_missing_standard_streams_first;

}  // namespace
}  // namespace platform

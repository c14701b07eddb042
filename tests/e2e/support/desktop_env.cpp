#include "desktop_env.h"

#include <sys/stat.h>

#include <system_error>

namespace e2e {

common::Result<DesktopUser> make_desktop_user(const std::filesystem::path& root,
                                              const std::string& display) {
  DesktopUser user;
  user.root = root;
  user.home = root / "home";
  user.local_app_data = root / "localappdata";
  const auto runtime = root / "run";
  std::error_code ec;
  for (const auto& dir : {user.home, user.local_app_data, user.home / ".config",
                          user.home / ".local/share", user.home / ".cache", runtime}) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return common::fail("cannot create " + dir.string() + ": " + ec.message());
  }
  // GLib refuses a runtime folder that others can enter.
  chmod(runtime.c_str(), 0700);

  user.env = {
      // The system's programs only: what GLib or WebKit look up (dbus-launch, bwrap,
      // xdg-dbus-proxy) must not depend on who runs the tests.
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"HOME", user.home.string()},
      {"LOCALAPPDATA", user.local_app_data.string()},
      {"XDG_CONFIG_HOME", (user.home / ".config").string()},
      {"XDG_DATA_HOME", (user.home / ".local/share").string()},
      {"XDG_CACHE_HOME", (user.home / ".cache").string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"TMPDIR", root.string()},
      {"DISPLAY", display},
      {"GDK_BACKEND", "x11"},
      // No accessibility bus and no session bus exist in the namespace.
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      // Xvfb has no GPU.
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
  };
  return user;
}

}  // namespace e2e

#pragma once
// A disk of a few pages at a folder, for what a full disk does: a tmpfs in a mount namespace of
// the calling thread's own, so that neither the machine nor the test's other threads ever see
// it. What the thread starts afterwards sees it too. Root only.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test_support {

class SmallDisk {
 public:
  SmallDisk(std::string folder, std::size_t bytes) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      unavailable_ = "needs root to mount a file system";
      return;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      unavailable_ = std::string("no mount namespace here: ") + std::strerror(errno);
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("nuvro-small-disk", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      unavailable_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Detached: a process of the test's may still hold a file there.
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  // Why there is no such disk, or empty when it is mounted.
  const std::string& unavailable() const { return unavailable_; }

 private:
  std::string folder_;
  std::string unavailable_;
  bool mounted_ = false;
};

}  // namespace test_support

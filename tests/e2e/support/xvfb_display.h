#pragma once
// A private X display for the programs under test.

#include <memory>
#include <string>

#include "child_process.h"
#include "common/result.h"

namespace e2e {

class XvfbDisplay {
 public:
  // Starts Xvfb on the first free display number with one screen of `screen` ("WIDTHxHEIGHT")
  // and waits until it accepts clients. `log` receives Xvfb's own output.
  static common::Result<std::unique_ptr<XvfbDisplay>> start(const std::filesystem::path& log,
                                                            const std::string& screen = "1280x800");
  const std::string& name() const { return name_; }  // ":N", the value of DISPLAY

 private:
  XvfbDisplay(ChildProcess process, std::string name)
      : process_(std::move(process)), name_(std::move(name)) {}
  ChildProcess process_;
  std::string name_;
};

}  // namespace e2e

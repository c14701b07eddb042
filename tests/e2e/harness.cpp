/*
 * Builds the single shared harness and keeps it in a function-local slot: create makes a scratch
 * folder under TMPDIR, starts the Xvfb display with its log in that folder, then the test server
 * with the namespace's certificate and key. install fills the slot, get dereferences it and
 * uninstall resets it. start, start_display and new_folder all bump one run counter, so each run's
 * folder or display log gets a distinct numbered name.
 */
#include "harness.h"

#include <stdlib.h>

#include <cstdlib>

namespace e2e {

namespace {

// Empty until install; get requires install to have run first.
std::unique_ptr<Harness>& instance() {
  static std::unique_ptr<Harness> harness;
  return harness;
}

}  // namespace

std::string pos_origin() {
  return std::string("https://") + NUVRO_E2E_MAKER_HOST;
}

std::string pos_url() {
  return pos_origin() + "/restaurant-pos";
}

common::Result<std::unique_ptr<Harness>> Harness::create(Programs programs) {
  const char* cert = std::getenv("NUVRO_E2E_CERT");
  const char* key = std::getenv("NUVRO_E2E_KEY");
  // The certificate and key paths come only from the environment the namespace script sets;
  // without either, no scratch folder is made.
  if (!cert || !key) return common::fail("not inside the test namespace (scripts/e2e-netns.sh)");

  std::unique_ptr<Harness> h(new Harness());
  h->programs_ = std::move(programs);
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the created folder; an
  // unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nuvro-e2e-run.XXXXXX";
  if (!mkdtemp(pattern.data())) return common::fail("cannot make a scratch folder");
  h->scratch_ = pattern;

  auto display = XvfbDisplay::start(h->scratch_ / "xvfb.txt");
  if (!display) return common::pass_error(display);
  h->display_ = std::move(*display);

  ServerOptions options;
  options.cert = cert;
  options.key = key;
  options.pages_dir = NUVRO_E2E_PAGES_DIR;
  auto server = TestServer::start(options);
  if (!server) return common::pass_error(server);
  h->server_ = std::move(*server);
  return h;
}

Harness& Harness::get() {
  return *instance();
}

void Harness::install(std::unique_ptr<Harness> harness) {
  instance() = std::move(harness);
}

void Harness::uninstall() {
  instance().reset();
}

common::Result<ProgramRun> Harness::start(std::string_view scenario, const RunSpec& spec,
                                          const XvfbDisplay* display) {
  server_->set_scenario(scenario);
  // For example the third counted call, for scenario "media", gets the folder "3-media"; sharing
  // runs_ with start_display and new_folder keeps names from colliding.
  const auto root = scratch_ / (std::to_string(++runs_) + "-" + std::string(scenario));
  // A null display means the harness's own.
  return ProgramRun::start(spec, root, (display ? display : display_.get())->name());
}

common::Result<std::unique_ptr<XvfbDisplay>> Harness::start_display(const std::string& screen) {
  return XvfbDisplay::start(scratch_ / ("xvfb-" + std::to_string(++runs_) + ".txt"), screen);
}

common::Result<std::filesystem::path> Harness::new_folder(std::string_view name) {
  const auto folder = scratch_ / (std::to_string(++runs_) + "-" + std::string(name));
  std::error_code ec;
  // create_directories also returns false when the folder already exists, which is reported as a
  // failure.
  if (!std::filesystem::create_directories(folder, ec)) {
    return common::fail("cannot create " + folder.string() + ": " + ec.message());
  }
  return folder;
}

std::string Harness::diagnostics(const ProgramRun& run) const {
  std::string text = "\n--- output of the program ---\n" + run.output_tail();
  text += "\n--- requests the server answered ---\n";
  for (const auto& line : server_->request_log()) text += line + "\n";
  return text;
}

}  // namespace e2e

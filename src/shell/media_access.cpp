#include "shell/media_access.h"

#include <algorithm>
#include <cstddef>

#include "common/json_reading.h"
#include "shell/admission.h"
#include "shell/origin.h"

extern const unsigned char nuvro_script_media_census[];
extern const std::size_t nuvro_script_media_census_size;
extern const unsigned char nuvro_script_media_frames[];
extern const std::size_t nuvro_script_media_frames_size;

namespace shell {
namespace {

// The pages whose records are kept: the engine's back-forward cache holds a few. A page it shows
// again after its record has gone counts as hiding a stranger.
constexpr std::size_t kPagesKept = 8;

const nlohmann::json* member_of(const nlohmann::json& object, const char* name,
                                nlohmann::json::value_t kind) {
  const auto found = object.find(name);
  return found != object.end() && found->type() == kind ? &*found : nullptr;
}

bool admitted(const CapabilityTable& table, std::string_view window_label, std::string_view uri) {
  const AddressClass address = classify_address(uri);
  const CallOrigin origin{address.kind, address.url ? &*address.url : nullptr};
  return admits_page(table, window_label, window_label, origin);
}

}  // namespace

std::string_view media_census_script() {
  return {reinterpret_cast<const char*>(nuvro_script_media_census), nuvro_script_media_census_size};
}

std::string_view media_frames_script() {
  return {reinterpret_cast<const char*>(nuvro_script_media_frames), nuvro_script_media_frames_size};
}

PageFrames::Page& PageFrames::shown() {
  // Reports of frames before any top-level one's: nothing says whose they are.
  if (pages_.empty()) pages_.push_front(Page{{}, {}, true});
  return pages_.front();
}

bool PageFrames::hides_stranger() const {
  return pages_.empty() || pages_.front().hides_stranger;
}

void PageFrames::note(std::string_view report) {
  using Kind = nlohmann::json::value_t;
  auto read = common::read_json(report);
  const nlohmann::json* top = nullptr;
  const nlohmann::json* origin = nullptr;
  if (read && read->is_object()) {
    top = member_of(*read, "top", Kind::boolean);
    origin = member_of(*read, "origin", Kind::string);
  }
  if (!top || !origin) {
    shown().hides_stranger = true;
    return;
  }
  const std::string& from = origin->get_ref<const std::string&>();
  if (top->get<bool>()) {
    const nlohmann::json* document = member_of(*read, "document", Kind::string);
    const nlohmann::json* again = member_of(*read, "again", Kind::boolean);
    if (!document || document->get_ref<const std::string&>().empty() || !again) {
      shown().hides_stranger = true;
      return;
    }
    const std::string& name = document->get_ref<const std::string&>();
    auto known = std::find_if(pages_.begin(), pages_.end(),
                              [&](const Page& page) { return page.document == name; });
    Page page = known != pages_.end() ? std::move(*known) : Page{name, from, again->get<bool>()};
    if (known != pages_.end()) pages_.erase(known);
    if (page.origin != from) page.hides_stranger = true;
    pages_.push_front(std::move(page));
    if (pages_.size() > kPagesKept) pages_.pop_back();
    return;
  }
  const nlohmann::json* hidden = member_of(*read, "hidden", Kind::boolean);
  Page& page = shown();
  if (!hidden) {
    page.hides_stranger = true;
    return;
  }
  // An opaque origin is of another origin than every document, its own top-level one's included.
  if (hidden->get<bool>() && (from.empty() || from == "null" || from != page.origin)) {
    page.hides_stranger = true;
  }
}

bool grants_media(const CapabilityTable& table, std::string_view window_label,
                  std::string_view shown_uri, std::optional<std::string_view> census,
                  const PageFrames& frames) {
  // Both addresses: while a navigation is under way the engine already shows the next one, and
  // the census reads the document that still runs.
  return census && !frames.hides_stranger() && admitted(table, window_label, shown_uri) &&
         admitted(table, window_label, *census);
}

}  // namespace shell

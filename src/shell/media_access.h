#pragma once
// Who gets the camera, the microphone and the screen when the browser arguments grant them
// without a prompt: only the pages the capability table admits in the window, and only while no
// document of another origin inside the page could be the one asking.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "shell/acl.h"

namespace shell {

// The engine does not tell which document of a page asked. The host runs this script in the
// page's top-level document, in a script world of its own, and hands its answer to
// `grants_media`: the top-level document's address, or null when a document of another origin
// inside the page may ask.
std::string_view media_census_script();

// The census cannot see a frame whose frame element is inside a shadow tree. The host runs this
// script at the start of every document of every frame, in the census's script world; each
// document hands `PageFrames::note` a report of itself, and a top-level document reports again
// when the engine shows it again from its back-forward cache.
std::string_view media_frames_script();

// What the documents of one web view's pages told of themselves: for the top-level document shown
// now, and for a few before it that the engine may show again, whether a document of another
// origin than the top-level one's is out of the census's reach.
class PageFrames {
 public:
  // One report as the script sent it, in the order the engine sent them. A report that is not
  // the script's counts as one of another origin out of reach.
  void note(std::string_view report);
  // Also when nothing is known of the page shown now.
  bool hides_stranger() const;

 private:
  struct Page {
    std::string document;  // the top-level document's own name for itself
    std::string origin;    // of the top-level document
    bool hides_stranger = false;
  };
  Page& shown();

  std::deque<Page> pages_;  // the one shown now first
};

// `shown_uri` is the engine's current address of the web view; `census` the script's answer,
// nothing when it gave none (it failed, or the view went away meanwhile); `frames` the record
// of the page's documents. A document of another origin that the census cannot see counts as
// one handed the features.
bool grants_media(const CapabilityTable& table, std::string_view window_label,
                  std::string_view shown_uri, std::optional<std::string_view> census,
                  const PageFrames& frames);

}  // namespace shell

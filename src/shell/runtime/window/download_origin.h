#pragma once
// Which document a download comes from, and whether it may start without asking. The engine
// starts a download for any frame's script (a click on an <a download>, a response with
// Content-Disposition: attachment) with no gesture and no decision of its own, so a foreign
// frame in the window, or a foreign page the window was sent to, could fill the disk unasked.
// A download starts unasked only when the document that started it and the window's top
// document are both pages the access policy admits for the window; any other waits for the
// user's yes (download_question.h). No toolkit here.

#include <functional>
#include <string>
#include <string_view>

namespace shell {

struct DownloadSource {
  std::string_view uri;       // the download's own address
  std::string_view referrer;  // its Referer header, or empty
  // The window's main frame navigated to it (a response the engine made a download of): the top
  // document's own download.
  bool main_frame = false;
  std::string_view top;  // the window's top document's address
};

// The address of the document that started the download: the top document for the main frame's
// navigation, else the referrer, else the document that made a blob: address (whose origin is
// part of it); empty when nothing tells (a data: address, a referrer that the page withheld).
std::string download_initiator(const DownloadSource& source);

// Whether the download may start without asking: its initiator is known and `admitted`, and so
// is the top document. `admitted` judges an address for the window.
bool download_unasked(const DownloadSource& source,
                      const std::function<bool(std::string_view uri)>& admitted);

// The site that the question names: the host (and port) of the initiator, else of the
// download's address; empty when neither has a host.
std::string download_site(const DownloadSource& source);

}  // namespace shell

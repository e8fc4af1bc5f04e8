#include "shell/runtime/window/download_origin.h"

#include "shell/url/url.h"

namespace shell {
namespace {

// The host and port of `uri`, the inner address of a blob: one included; empty without a host.
std::string site_of(std::string_view uri) {
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  auto parsed = url::parse(uri);
  if (!parsed || parsed->origin() == "null") return {};
  return parsed->host_and_port();
}

}  // namespace

std::string download_initiator(const DownloadSource& source) {
  if (source.main_frame) return std::string(source.top);
  if (!source.referrer.empty()) return std::string(source.referrer);
  // A blob: address holds the origin of the document that made it: "blob:https://a.example/…".
  if (source.uri.starts_with("blob:") && !site_of(source.uri).empty()) {
    return std::string(source.uri.substr(5));
  }
  return {};
}

bool download_unasked(const DownloadSource& source,
                      const std::function<bool(std::string_view uri)>& admitted) {
  const std::string initiator = download_initiator(source);
  return !initiator.empty() && admitted(initiator) && admitted(source.top);
}

std::string download_site(const DownloadSource& source) {
  std::string site = site_of(download_initiator(source));
  return site.empty() ? site_of(source.uri) : site;
}

}  // namespace shell

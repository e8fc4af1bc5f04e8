#pragma once
// How the local page server turns a request path into an embedded asset.

#include <optional>
#include <string>
#include <string_view>

#include "shell/assets/asset_table.h"

namespace shell::assets {

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string mime_type;
};

// `uri_path` is the path of the request only (no query, no fragment). The path loses a trailing
// "/", is percent-decoded and loses its leading "/"; empty means "index.html". The table is then
// tried with the path itself, with ".html" appended, with "/index.html" appended, and last, unless
// the path's last segment has an extension (a "." after its first character), with "index.html".
// Nothing when none of these is in the table.
std::optional<ServedAsset> resolve_asset_request(const AssetTable& table,
                                                 std::string_view uri_path);

// The content type of an asset: by the key's extension, otherwise by what the bytes look like.
std::string mime_type_for(std::string_view key, std::string_view bytes);

}  // namespace shell::assets

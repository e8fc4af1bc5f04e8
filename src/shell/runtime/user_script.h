#pragma once
// Scripts the runtime adds to a window's content manager, run at document start.

#include <webkit2/webkit2.h>

#include <string_view>

namespace shell {

// Adds `source` to `content`, in the top frame or every frame, in the script world `world`
// (null: the page's own world).
void add_user_script(WebKitUserContentManager* content, std::string_view source, bool all_frames,
                     const char* world);

}  // namespace shell

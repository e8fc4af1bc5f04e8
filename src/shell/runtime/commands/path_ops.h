#pragma once
// Path operations for page script: POSIX paths as plain strings, with the behaviour page authors
// know from Node's path.posix. No file is touched, and nothing here reads the environment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::paths {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// Resolves `parts` from right to left until an absolute path is formed, starting from `cwd`.
std::string resolve(std::string_view cwd, const std::vector<std::string>& parts);
std::string dirname(std::string_view path);
// The last segment; `ext` is cut off its end when it matches.
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

// The folders that well-known directory names map to, as the desktop reports them; a folder the
// desktop does not define is nullopt.
struct Places {
  std::string home, config, data, cache, temp;
  std::optional<std::string> runtime;
  std::optional<std::string> desktop, document, download, picture, audio, video, public_share,
      templates;
};

// The folder of a well-known directory name ("appData", "home", "download", ...); the app's own
// folders sit below the XDG base folders under the application identifier.
Result<std::string> known_directory(std::string_view name, const Places& places,
                                    std::string_view identifier);

}  // namespace shell::paths

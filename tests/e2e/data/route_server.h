#pragma once
// A loopback HTTP server with canned answers per path, which keeps every request's header block.
// An answer is sent as written and the connection then closed, so an answer whose body is
// shorter than its Content-Length is a transfer broken off midway, and an empty one a connection
// reset before any byte; under a path that begins with
// "/stalled" the connection stays open after the answer until the server ends, a transfer that
// stalls midway. A path with "-slow" in it gets its answer in thirty pieces a tenth of a second
// apart (the server answers no one else meanwhile).

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class RouteServer {
 public:
  // `routes`: path (without the query) → the whole HTTP answer. Unknown paths get a 404.
  explicit RouteServer(std::map<std::string, std::string> routes);
  ~RouteServer();
  RouteServer(const RouteServer&) = delete;
  RouteServer& operator=(const RouteServer&) = delete;

  std::string origin() const;  // "http://127.0.0.1:PORT"
  bool listening() const { return fd_ >= 0; }
  // The header blocks of the requests so far, oldest first.
  std::vector<std::string> requests() const;
  // How many requests asked for `path` (without the query) so far.
  std::size_t count(const std::string& path) const;
  // Answers `path` with `answer` from now on: a server that comes back, or goes away.
  void set_route(const std::string& path, std::string answer);

  // Sends `rest` on every connection held open under "/stalled…" and closes it: the stalled
  // transfers end.
  void finish_stalled(std::string rest);

  // A 200 answer with the given headers (each ending in "\r\n") and body.
  static std::string answer(const std::string& headers, const std::string& body);

 private:
  void serve();

  std::map<std::string, std::string> routes_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> paths_;
  std::optional<std::string> rest_;  // for the held connections, once finish_stalled is called
  std::thread thread_;
};

}  // namespace e2e

/*
 * Serves canned HTTP answers from one background thread, one connection at a time. The constructor
 * opens the socket and starts serve(), which records each request, looks up its path and sends the
 * answer. The test's thread reads the records and changes the routes through the same mutex.
 * finish_stalled only leaves its text in rest_, and serve() sends it on a later pass of its loop.
 */
#include "route_server.h"

#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace e2e {

RouteServer::RouteServer(std::map<std::string, std::string> routes) : routes_(std::move(routes)) {
  fd_ = listen_on_loopback("127.0.0.1", port_);
  if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
}

RouteServer::~RouteServer() {
  // The order matters: the flag lets serve() leave its loop, and the socket is closed only once
  // the thread that uses it has ended.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string RouteServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RouteServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string RouteServer::answer(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::size_t RouteServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(paths_.begin(), paths_.end(), path));
}

void RouteServer::set_route(const std::string& path, std::string answer) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(answer);
}

void RouteServer::finish_stalled(std::string rest) {
  std::lock_guard lock(mutex_);
  rest_ = std::move(rest);
}

void RouteServer::serve() {
  std::vector<int> held;
  // A slow answer comes in thirty pieces, a tenth of a second apart.
  auto send_all = [this](int client, const std::string& text, bool slow = false) {
    // 3000 bytes go in thirty pieces of 100; 3050 go in thirty of 101 and a last one of 20. Under
    // 30 bytes, the minimum of 1 keeps the loop moving.
    const std::size_t piece = slow ? std::max<std::size_t>(text.size() / 30, 1) : text.size();
    for (std::size_t sent = 0; sent < text.size() && !stop_;) {
      // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE that
      // would end the test process.
      const ssize_t n =
          ::send(client, text.data() + sent, std::min(piece, text.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
      if (slow) ::poll(nullptr, 0, 100);
    }
  };
  while (!stop_) {
    {
      std::lock_guard lock(mutex_);
      // The rest goes only to connections already held; with none held it is dropped, not kept for
      // a later one.
      if (rest_) {
        for (int client : held) send_all(client, *rest_), ::close(client);
        held.clear();
        rest_.reset();
      }
    }
    const int client = next_client(fd_);
    if (client < 0) continue;
    const std::string request = read_request_head(client);
    // "GET /path?query HTTP/1.1"
    std::string path;
    // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so four characters, "/a?b", are taken and
    // then cut to "/a".
    if (const auto sp = request.find(' '); sp != std::string::npos) {
      path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
      path = path.substr(0, path.find('?'));
    }
    std::string response;
    {
      // The answer is copied under the lock and sent after it is released, so a slow answer does
      // not block the test's calls.
      std::lock_guard lock(mutex_);
      requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
      paths_.push_back(path);
      const auto route = routes_.find(path);
      response = route != routes_.end()
                     ? route->second
                     : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    send_all(client, response, path.find("-slow") != std::string::npos);
    if (path.starts_with("/stalled"))
      held.push_back(client);
    else
      ::close(client);
  }
  for (int client : held) ::close(client);
}

}  // namespace e2e

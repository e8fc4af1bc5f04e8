#pragma once
// A tiny HTTP server on a loopback address for cross-origin frames: every request gets the same
// page. Serves from its own thread until destroyed. Its socket and request helpers serve the
// other test servers too.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace e2e {

// A listening TCP socket on `address` at a free port, which goes into `port`; -1 on failure.
int listen_on_loopback(const char* address, std::uint16_t& port);

// The next client of the listening socket `fd` within 50 ms, or -1, so that a serving thread
// looks at its stop flag often.
int next_client(int fd);
// The request of `client` up to its blank line (or what came of it in two seconds).
std::string read_request_head(int client);

class LoopbackServer {
 public:
  // Listens on `address` (such as "127.0.0.2") on `port`, or a free one when 0.
  LoopbackServer(const char* address, std::string page, std::uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string origin() const;  // "http://127.0.0.2:PORT"
  bool listening() const { return fd_ >= 0; }

 private:
  void serve();

  std::string address_;
  std::string page_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e

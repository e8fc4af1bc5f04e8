#pragma once
// The service's https hosts for a test, without a network: a proxy on 127.0.0.1 that answers
// every CONNECT itself and then speaks TLS with the test certificate for app.fomel.io and
// www.fomel.io (service_cert.pem), serving a fixed page per path. `route_web_engine()` points the
// open web views at it, so that frames on those hosts load from here. Serves from threads of its
// own until destroyed.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace e2e {

class TlsServicePages {
 public:
  // `pages` maps a path ("/frame") to its HTML; other paths get 404.
  TlsServicePages(std::string cert_file, std::map<std::string, std::string> pages);
  ~TlsServicePages();
  TlsServicePages(const TlsServicePages&) = delete;
  TlsServicePages& operator=(const TlsServicePages&) = delete;

  bool listening() const { return fd_ >= 0; }
  // Sends the requests of every open web view's context through this proxy and lets it accept
  // the test certificate for the two hosts. Call on the main thread once a view exists; the
  // destructor gives the contexts back their default proxy settings.
  bool route_web_engine();
  // "host path" of every request served so far.
  std::vector<std::string> served() const;

 private:
  void accept_loop();
  void serve(int client);

  std::string cert_file_;
  std::map<std::string, std::string> pages_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<WebKitWebsiteDataManager*> routed_;  // one reference each
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  mutable std::mutex served_mutex_;
  std::vector<std::string> served_;
};

}  // namespace e2e

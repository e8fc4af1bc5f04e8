/*
 * Each accepted connection starts as a plain-text proxy request: its CONNECT head is read and
 * answered, then the same socket is wrapped in TLS and one request is answered from pages_. The
 * constructor starts an acceptor thread, which gives each connection a thread of its own running
 * serve(). Those threads share pages_ and cert_file_, which stay unchanged after construction, and
 * served_, which has its own mutex. route_web_engine() works on the GTK side instead, and the
 * destructor resets the proxy settings it made before it joins the threads.
 */
#include "tls_service.h"

#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "loopback_server.h"

namespace e2e {
namespace {

// unique_ptr skips its deleter for null, so an Owned may hold the result of a call that failed.
template <typename T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

constexpr int kIoTimeoutMs = 5000;

// Reads up to the blank line that ends a request head, from a plain socket. The client sends
// nothing more before it has an answer, so nothing of what follows is taken.
std::string read_plain_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    pollfd p{fd, POLLIN, 0};
    // One byte per read stops exactly at the blank line, so later bytes stay in the socket for the
    // TLS layer. The timeout starts again with each byte: it bounds a silence, not the whole head.
    if (::poll(&p, 1, kIoTimeoutMs) <= 0 || ::read(fd, &c, 1) != 1) return {};
    head += c;
  }
  return head;
}

bool send_plain(int fd, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the test
    // process.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// "CONNECT app.fomel.io:443 HTTP/1.1" → "app.fomel.io"
std::string connect_host(const std::string& head) {
  if (!head.starts_with("CONNECT ")) return {};
  // The host starts at 8, after the method. In the example the colon is at 20, so 12 characters
  // are taken; without a port the space ends the name.
  const std::size_t end = head.find_first_of(": ", 8);
  return end == std::string::npos ? std::string() : head.substr(8, end - 8);
}

}  // namespace

TlsServicePages::TlsServicePages(std::string cert_file, std::map<std::string, std::string> pages)
    : cert_file_(std::move(cert_file)), pages_(std::move(pages)) {
  fd_ = listen_on_loopback("127.0.0.1", port_);
  // Started in the body, when all members exist: the thread uses mutex_ and connections_, which
  // are declared after acceptor_.
  if (fd_ >= 0) acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServicePages::~TlsServicePages() {
  // Later tests of the same process load their frames directly again.
  for (WebKitWebsiteDataManager* manager : routed_) {
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
    g_object_unref(manager);
  }
  stop_ = true;
  // The acceptor is joined first because it appends to connections_; after that the vector can be
  // walked without mutex_. fd_ is closed last, when nothing polls it.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : connections_) t.join();
  if (fd_ >= 0) ::close(fd_);
}

bool TlsServicePages::route_web_engine() {
  GError* raw = nullptr;
  Owned<GTlsCertificate> cert(g_tls_certificate_new_from_file(cert_file_.c_str(), &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!cert) return false;
  // The views are found through the toplevel windows: the runtime chooses their web context.
  std::vector<WebKitWebView*> views;
  std::vector<GtkWidget*> pending;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) pending.push_back(GTK_WIDGET(l->data));
  g_list_free(toplevels);
  while (!pending.empty()) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (WEBKIT_IS_WEB_VIEW(widget)) {
      views.push_back(WEBKIT_WEB_VIEW(widget));
    } else if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* l = children; l; l = l->next) pending.push_back(GTK_WIDGET(l->data));
      g_list_free(children);
    }
  }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
  for (WebKitWebView* view : views) {
    for (const char* host : {"app.fomel.io", "www.fomel.io"}) {
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                        cert.get(), host);
    }
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    // The reference keeps the manager alive for the destructor even if its view has gone. Views
    // that share a manager add one entry each, and each entry is released once.
    routed_.push_back(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(manager)));
  }
  return !views.empty();
}

std::vector<std::string> TlsServicePages::served() const {
  std::lock_guard lock(served_mutex_);
  return served_;
}

void TlsServicePages::accept_loop() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The short wait lets the loop see stop_ within about 50 ms when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The engine may hold several connections open at once: each has a thread of its own.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void TlsServicePages::serve(int client) {
  const std::string host = connect_host(read_plain_head(client));
  if (host.empty() || !send_plain(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    ::close(client);
    return;
  }
  GError* raw = nullptr;
  // On success the GSocket owns the descriptor and closes it with its last reference, so only the
  // failure branch closes it by hand.
  Owned<GSocket> socket(g_socket_new_from_fd(client, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!socket) {
    ::close(client);
    return;
  }
  g_socket_set_timeout(socket.get(), kIoTimeoutMs / 1000);
  Owned<GSocketConnection> plain(g_socket_connection_factory_create_connection(socket.get()));
  Owned<GTlsCertificate> cert(g_tls_certificate_new_from_file(cert_file_.c_str(), nullptr));
  if (!cert) return;
  Owned<GIOStream> tls(g_tls_server_connection_new(G_IO_STREAM(plain.get()), cert.get(), nullptr));
  if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr)) return;

  GInputStream* in = g_io_stream_get_input_stream(tls.get());
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /frame HTTP/1.1"
  const std::size_t start = head.find(' ') + 1;
  // For the example start is 4 and the next space is at 10, which gives "/frame".
  const std::string path = head.substr(start, head.find(' ', start) - start);
  {
    // Recorded before the answer is written, so a test that sees the page also finds its entry.
    // Paths that get a 404 are recorded too.
    std::lock_guard lock(served_mutex_);
    served_.push_back(host + " " + path);
  }
  const auto page = pages_.find(path);
  const std::string body = page == pages_.end() ? "not found" : page->second;
  const std::string response =
      std::string(page == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
      "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  g_output_stream_write_all(g_io_stream_get_output_stream(tls.get()), response.data(),
                            response.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(tls.get(), nullptr, nullptr);
}

}  // namespace e2e

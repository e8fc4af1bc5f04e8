#pragma once
// Permissions that pages ask for: desktop notifications for the pages that belong to their
// window (Gate::belongs_to_window), granted without a prompt; every other request (location,
// camera, microphone, …) and every other page is denied.

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class Gate;
class WindowHost;

// The origins granted notifications in one web context, handed to each web process it starts.
// Held by the application beside its context, and gone with it.
class NotificationGrants {
 public:
  explicit NotificationGrants(WebKitWebContext* context);
  ~NotificationGrants();
  NotificationGrants(const NotificationGrants&) = delete;
  NotificationGrants& operator=(const NotificationGrants&) = delete;

  // Grants notifications to the origin of a window's address ahead of its first web process,
  // when that address belongs to the window. Call before the window's view is made.
  void allow(const Gate& gate, std::string_view window, std::string_view address);

 private:
  static void initialize(WebKitWebContext* context, gpointer self);

  WebKitWebContext* context_;  // not owned: the application's, which outlives this
  gulong handler_ = 0;
  std::vector<std::string> origins_;
};

// Answers the view's permission requests. `window` is the label of the view's window.
void answer_permissions(WebKitWebView* view, WindowHost& host, std::string window);

}  // namespace shell

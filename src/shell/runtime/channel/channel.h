#pragma once
// The command channel of a window: the page API in the page's world, the private world that
// alone states who calls, and the native side that decodes each message once, asks the caller
// gate, and routes the call to the built-in groups or the product's handler. Calls reach the
// native side on one of two roads: from the private world as a script message, or, for plain
// records, from the page world through the runtime's web-process extension, which takes the
// caller's header from the private world of the same document.

#include <webkit2/webkit2.h>

namespace shell {

struct Window;

// Registers the window's message handler and adds the channel's scripts to its content
// manager, with the page API global when the application context has one; called once, before
// the first load. The window's destruction disconnects the handler (window_destroyed).
void open_channel(Window& window);

// Takes the calls that the runtime's web-process extension sends for the window's web view;
// called once the view exists.
void open_channel_road(Window& window);
// Answers that come after the window has gone are dropped.
void close_channel_road(Window& window);

// Points `context`'s web processes at the runtime's extension, when the build put it where this
// program can find it; without it every call takes the private world's road.
void load_channel_extension(WebKitWebContext* context);

}  // namespace shell

#pragma once
// The command channel of a window: the page API in the page's world, the private world that
// alone may post to the native handler, and the native side that decodes each message once,
// asks the caller gate, and routes the call to the built-in groups or the product's handler.

namespace shell {

struct Window;

// Registers the window's message handler and adds the channel's scripts to its content
// manager, with the page API global when the application context has one; called once, before
// the first load. The window's destruction disconnects the handler (window_destroyed).
void open_channel(Window& window);

}  // namespace shell

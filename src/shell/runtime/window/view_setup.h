#pragma once
// A window's view readied once it sits in its window: it answers the view's permission requests
// and tells the user, in the window, what the run's website data and sandbox could not do.

#include <string>

namespace shell {

struct Window;

// `notice` is what the window says of the run's website data and sandbox (web_data_notice), if
// anything.
void prepare_view(Window& window, const std::string& notice);

}  // namespace shell

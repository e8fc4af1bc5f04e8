#pragma once
// One instance per user: the first start owns the application's identifier as a name on the
// session bus and answers the desktop's org.freedesktop.Application interface there; a later
// start asks it to activate, handing over the start-up token it was launched with, and ends.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace shell {

// The token a launcher hands a program to let it take the focus: XDG_ACTIVATION_TOKEN on
// Wayland, DESKTOP_STARTUP_ID on X11. Read before the toolkit starts, which consumes it.
std::string startup_token_from_environment();

// The object path of the application interface for `identifier` ("/io/fomel/desktop/wealth").
std::string application_object_path(std::string_view identifier);

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process owns the name; activations arrive through `on_activate`
    Secondary,  // another process owns it and was asked to activate: end with status 0
    Alone,      // no session bus, or the name could not be claimed: run without one instance
  };
  using Activate = std::function<void(const std::string& token)>;

  // Claims `identifier` on the session bus. `token` is handed to the first instance when this
  // start is a second one.
  SingleInstance(std::string_view identifier, const std::string& token, Activate on_activate);
  ~SingleInstance();  // gives the name back
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  const std::string& why_alone() const { return why_alone_; }  // set for Role::Alone
  // For Role::Secondary: the process id of the instance that took the start over, as the session
  // bus reports it; 0 when the bus could not tell.
  unsigned owner_process() const { return owner_; }

  struct Bus;

 private:
  Role role_ = Role::Alone;
  std::string why_alone_;
  unsigned owner_ = 0;
  std::unique_ptr<Bus> bus_;
};

}  // namespace shell

#include "main/update/update_session.h"

namespace fomel::update {

UpdateSession::Guard::Guard(UpdateSession& session)
    : session_(&session), lock_(session.mutex_), uncaught_at_start_(std::uncaught_exceptions()) {}

UpdateSession::Guard::~Guard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_start_) {
    session_->poisoned_ = true;
  }
}

shell::Result<UpdateSession::Guard> UpdateSession::lock() {
  Guard guard(*this);
  if (poisoned_) return shell::make_error(kStatePoisoned);
  return guard;
}

bool UpdateSession::poisoned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return poisoned_;
}

}  // namespace fomel::update

#pragma once
// The one update download session of the application, shared by the three update commands.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "main/update/download_lock.h"
#include "main/update/update_signature.h"
#include "shell/result.h"

namespace fomel::update {

struct UpdateFields {
  // The download file; absent while no download is in progress.
  std::optional<std::string> path;
  // Size announced at begin; 0 when none was announced.
  std::uint64_t total = 0;
  // Decoded bytes appended since the last begin.
  std::uint64_t received = 0;
  // The file name exactly as the page passed it to begin, which the signature binds.
  std::string filename;
  // The lock on the download file, held while the session names it.
  std::shared_ptr<const DownloadLock> lock;
};

// A mutex with a poisoned mark: a holder that leaves by an exception (std::bad_alloc, say) may have
// left the fields half-changed, so from then on nobody gets at them again.
class UpdateSession {
 public:
  // Access to the fields while the lock is held. Destroyed while an exception that arose after it
  // was taken unwinds the stack, it sets the poisoned mark.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

    UpdateFields& fields() { return session_->fields_; }
    UpdateFields* operator->() { return &session_->fields_; }

   private:
    friend class UpdateSession;
    explicit Guard(UpdateSession& session);

    UpdateSession* session_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_start_;
  };

  UpdateSession() = default;
  // A session whose installs must be signed by one of `trusted_keys`; none: no signature is read.
  explicit UpdateSession(std::vector<PublicKey> trusted_keys)
      : trusted_keys_(std::move(trusted_keys)) {}
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // Waits for the lock; fails with "state poisoned" once the mark is set.
  shell::Result<Guard> lock();

  bool poisoned() const;

  // Fixed at construction, so read without the lock.
  const std::vector<PublicKey>& trusted_keys() const { return trusted_keys_; }

  // Set once an install has started an installer or handed one over; never cleared, since the
  // shell is about to end and must start nothing more.
  bool handed_off() const { return handed_off_.load(); }
  void mark_handed_off() { handed_off_.store(true); }

 private:
  std::atomic<bool> handed_off_{false};
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  UpdateFields fields_;    // guarded by mutex_
  const std::vector<PublicKey> trusted_keys_{};
};

inline constexpr const char* kStatePoisoned = "state poisoned";
inline constexpr const char* kInstallStarted = "install already started";

}  // namespace fomel::update

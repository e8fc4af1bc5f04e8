#include "main/update/update_session.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace fomel::update {
namespace {

TEST(UpdateSession, HolderLeavingByExceptionPoisonsForGood) {
  UpdateSession session;
  try {
    auto guard = session.lock();
    ASSERT_TRUE(guard.ok());
    guard->fields().received = 7;
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_TRUE(session.poisoned());
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto again = session.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "state poisoned");
  }
}

TEST(UpdateSession, ExceptionsOutsideTheLockLeaveItUsable) {
  UpdateSession session;
  try {
    {
      auto guard = session.lock();
      ASSERT_TRUE(guard.ok());
      guard->fields().total = 3;
    }
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  // An exception already in flight when the lock is taken is not the holder's failure.
  struct TakesLockWhileUnwinding {
    UpdateSession& session;
    ~TakesLockWhileUnwinding() {
      auto guard = session.lock();
      if (guard.ok()) guard->fields().received = 1;
    }
  };
  try {
    TakesLockWhileUnwinding taker{session};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(session.poisoned());
  auto guard = session.lock();
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(guard->fields().total, 3u);
  EXPECT_EQ(guard->fields().received, 1u);
}

}  // namespace
}  // namespace fomel::update

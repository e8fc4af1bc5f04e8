// The download read back at install: its digest is that of the bytes on disk, a file of another
// size is refused, and the copy kept for starting is sealed against every change.

#include "main/update/read_back.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "main/update/update_commands.h"

namespace fomel::update {
namespace {

Sha512Digest digest_of(const std::string& content) {
  StreamDigest digest;
  digest.update({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  return digest.digest();
}

// A file of `content`, open read-only as the session's lock is.
process::UniqueFd file_of(const std::string& content) {
  process::UniqueFd fd(::memfd_create("download", MFD_CLOEXEC));
  if (fd &&
      ::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    fd.reset();
  }
  return fd;
}

TEST(ReadBack, DigestsTheBytesOnDiskAndRefusesAnotherSize) {
  // Past one read block, so that the reading goes on across blocks.
  std::string big(3 << 20 | 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  const struct {
    const char* what;
    std::string content;
    std::uint64_t size;  // what the session wrote
    bool read;
  } cases[] = {
      {"as written", "installer", 9, true},
      {"several blocks", big, big.size(), true},
      {"grown since", "installer!", 9, false},
      {"cut since", "install", 9, false},
      {"emptied", "", 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool keep : {false, true}) {
      const process::UniqueFd fd = file_of(c.content);
      ASSERT_TRUE(fd);
      const auto got = read_back(fd.get(), c.size, keep);
      if (!c.read) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), kIncompleteDownload);
        continue;
      }
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->digest, digest_of(c.content));
      EXPECT_EQ(static_cast<bool>(got->copy), keep);
    }
  }
}

TEST(ReadBack, TheCopyHoldsTheBytesAndCannotBeChanged) {
  const process::UniqueFd fd = file_of("#!/bin/sh\necho hi\n");
  const auto got = read_back(fd.get(), 18, true);
  ASSERT_TRUE(got.ok()) << got.error();
  const int copy = got->copy.get();
  EXPECT_EQ(::fcntl(copy, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  EXPECT_EQ(::fcntl(copy, F_GETFL) & O_ACCMODE, O_RDONLY);
  char text[32] = {};
  EXPECT_EQ(::pread(copy, text, sizeof text, 0), 18);
  EXPECT_STREQ(text, "#!/bin/sh\necho hi\n");
  // Not even through a path of its own, opened for writing.
  const std::string path = "/proc/self/fd/" + std::to_string(copy);
  const process::UniqueFd writable(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (writable) {
    EXPECT_EQ(::pwrite(writable.get(), "X", 1, 0), -1);
    EXPECT_EQ(errno, EPERM);
  } else {
    EXPECT_EQ(errno, EPERM);
  }
  EXPECT_EQ(::ftruncate(copy, 0), -1);
}

}  // namespace
}  // namespace fomel::update

/*
 * Checks named shared memory blocks that one side creates and others open. The creator owns the
 * name and removes it when destroyed, while clients merely map the bytes. Failures answer null and
 * leave the reason in errno, so each errno check has to follow its call directly.
 */
#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// The process id keeps test processes running at the same time from taking each other's names.
std::string UniqueName(const char* what) {
  return std::string("vandrel-shm-test-") + what + "-" + std::to_string(getpid());
}

TEST(SharedMemoryTest, CreatorAndClientShareTheBytes) {
  const std::string name = UniqueName("share");
  std::unique_ptr<KWSharedMemory> owner = KWSharedMemory::Create(name, 4096);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->Name(), "/" + name);
  EXPECT_EQ(owner->Size(), 4096u);
  // Six bytes take in the closing zero, which the string comparison below relies on.
  std::memcpy(owner->Data(), "frame", 6);

  // The size asked for is a minimum: 1024 fits into 4096 and 0 accepts any size, but 65 bytes of a
  // 64-byte object are refused with EINVAL. The name works with or without its leading slash.
  std::unique_ptr<KWSharedMemory> client = KWSharedMemory::Open("/" + name, 1024);
  ASSERT_NE(client, nullptr);
  EXPECT_STREQ(static_cast<const char*>(client->Data()), "frame");
  // The client letting go leaves the name; the creator removes it.
  client.reset();
  EXPECT_NE(KWSharedMemory::Open(name, 0), nullptr);
  owner.reset();
  EXPECT_EQ(KWSharedMemory::Open(name, 0), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(SharedMemoryTest, RefusesTakenNamesAndBadRequests) {
  const std::string name = UniqueName("taken");
  std::unique_ptr<KWSharedMemory> owner = KWSharedMemory::Create(name, 64);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(KWSharedMemory::Create(name, 64), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(KWSharedMemory::Open(name, 65), nullptr);
  EXPECT_EQ(errno, EINVAL);

  for (const char* bad : {"", "/", "a/b", "/a/b"}) {
    EXPECT_EQ(KWSharedMemory::Create(bad, 64), nullptr) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  EXPECT_EQ(KWSharedMemory::Create(UniqueName("empty"), 0), nullptr);
  // A name that is too long has an error of its own, apart from the EINVAL of a malformed one.
  EXPECT_EQ(KWSharedMemory::Create(std::string(300, 'n'), 64), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// A creator whose process ended without removing its object (a crash) leaves the name taken;
// the next creator of this user replaces it. A live creator's object is never taken over.
TEST(SharedMemoryTest, AnObjectLeftByAnEndedProcessIsReplaced) {
  const std::string name = UniqueName("left");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<KWSharedMemory> left = KWSharedMemory::Create(name, 64);
    if (left)
      std::memcpy(left->Data(), "old", 4);
    _exit(left ? 0 : 1);  // no destructor: the object stays
  }
  int status = 0;
  // Collecting the child makes sure its process is really gone before Create meets the object it
  // left.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_NE(KWSharedMemory::Open(name, 64), nullptr);  // left behind

  std::unique_ptr<KWSharedMemory> owner = KWSharedMemory::Create(name, 128);
  ASSERT_NE(owner, nullptr) << std::strerror(errno);
  // The new size and the empty text show that the 64-byte object holding "old" was not reused.
  EXPECT_EQ(owner->Size(), 128u);
  EXPECT_STREQ(static_cast<const char*>(owner->Data()), "");  // a fresh object
  EXPECT_EQ(KWSharedMemory::Create(name, 64), nullptr);
  EXPECT_EQ(errno, EEXIST);
  owner.reset();
  EXPECT_EQ(KWSharedMemory::Open(name, 0), nullptr);
}

TEST(SharedMemoryTest, ClientRefusesAnotherUsersObject) {
  const std::string name = "/" + UniqueName("foreign");
  int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64), 0);
  // Group -1 leaves the group as it is. Giving a file away normally needs privileges, so the
  // result decides whether the check can run.
  bool changedOwner = fchown(fd, geteuid() + 1, static_cast<gid_t>(-1)) == 0;
  close(fd);
  if (changedOwner) {
    EXPECT_EQ(KWSharedMemory::Open(name, 64), nullptr);
    EXPECT_EQ(errno, EACCES);
  }
  // The object was made with shm_open directly, so no owner removes it; this must come before the
  // skip, which leaves the test.
  shm_unlink(name.c_str());
  if (!changedOwner)
    GTEST_SKIP() << "giving the object to another user needs privileges";
}

}  // namespace

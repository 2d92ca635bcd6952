/*
 * Checks that a folder has one lock holder at a time, first between lock objects in one process,
 * then between a parent and its forked child. A refused Lock gives Held and the holder's pid,
 * while a folder that does not exist gives Failed and an error text.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "analytics_common/TempDir.h"
#include "platform/Files.h"

namespace tether {
namespace {

TEST(FolderLockTest, OneHolderAtATimeAndTheOthersAreToldWhichProcess) {
    test::TempDir folder{"tether-lock"};
    FolderLock first;
    ASSERT_EQ(first.Lock(folder.Path().string()), FolderLock::Outcome::Locked) << first.Error();
    FolderLock second;
    EXPECT_EQ(second.Lock(folder.Path().string()), FolderLock::Outcome::Held);
    EXPECT_EQ(second.HolderPid(), static_cast<long>(::getpid()));
    EXPECT_FALSE(second.IsLocked());
    first.Unlock();
    EXPECT_EQ(second.Lock(folder.Path().string()), FolderLock::Outcome::Locked);

    FolderLock nowhere;
    EXPECT_EQ(nowhere.Lock((folder.Path() / "missing").string()), FolderLock::Outcome::Failed);
    EXPECT_FALSE(nowhere.Error().empty());
}

TEST(FolderLockTest, AHolderThatIsKilledLetsGo) {
    test::TempDir folder{"tether-lock"};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FolderLock lock;
        char byte = lock.Lock(folder.Path().string()) == FolderLock::Outcome::Locked ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        // The child never leaves this loop, so its lock is not released by a destructor and only
        // the kill ends it.
        for (;;) ::pause();
    }
    char byte = 0;
    // Blocks until the child has reported, so the parent's attempt cannot come first.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    FolderLock lock;
    EXPECT_EQ(lock.Lock(folder.Path().string()), FolderLock::Outcome::Held);
    EXPECT_EQ(lock.HolderPid(), static_cast<long>(child));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child is gone before this attempt.
    EXPECT_EQ(lock.Lock(folder.Path().string()), FolderLock::Outcome::Locked);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace tether

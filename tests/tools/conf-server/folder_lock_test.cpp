/*
 * Checks that taking a folder gives either a lock, held until its last owner is destroyed, or an
 * error, with a flag telling a held folder from one that cannot be opened.
 */
#include "tools/conf-server/folder_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch.h"

namespace {

using confserver::FolderLock;

TEST(FolderLockTest, AHeldFolderIsRefusedToASecondOwnerUntilTheFirstLetsGo) {
  duvtest::ScratchDir folder{"folder-lock"};
  auto first = FolderLock::take(folder.path());
  ASSERT_TRUE(first.lock) << first.error;

  const auto second = FolderLock::take(folder.path());
  EXPECT_FALSE(second.lock);
  EXPECT_TRUE(second.inUse);
  EXPECT_EQ(second.error, folder.path() + " is in use by another owner");

  // Moved, it is still held.
  std::optional<FolderLock> moved = std::move(first.lock);
  // A moved-from optional still has a value, so this destroys the emptied lock, which must not
  // release the folder that `moved` now holds.
  first.lock.reset();
  EXPECT_TRUE(FolderLock::take(folder.path()).inUse);

  moved.reset();
  const auto third = FolderLock::take(folder.path());
  EXPECT_TRUE(third.lock) << third.error;
}

TEST(FolderLockTest, AFolderThatCannotBeOpenedIsNotInUse) {
  duvtest::ScratchDir scratch{"folder-lock"};
  // Nothing creates this path in the new scratch folder, so the open itself fails.
  const auto taken = FolderLock::take(scratch.file("missing"));
  EXPECT_FALSE(taken.lock);
  EXPECT_FALSE(taken.inUse);
  EXPECT_NE(taken.error.find("cannot open the folder " + scratch.file("missing")), std::string::npos) << taken.error;
}

}  // namespace
